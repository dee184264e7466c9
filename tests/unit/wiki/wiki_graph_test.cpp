// The graph of pages and links, and the page commands of the Mind Map view.
#include "wiki/wiki_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "records/json_write.h"
#include "state/app_state.h"
#include "test_env/test_folder.h"
#include "wiki/wiki_pages.h"

namespace quorbel::wiki {
namespace {

namespace fs = std::filesystem;

// Most cases differ only in slug and body, so the slug doubles as the title, the kind is "concept"
// and the rest stays empty. The fields are filled by position, so a change to their order in
// WikiPage has to be followed here.
WikiPage page(std::string slug, std::string body) {
  return WikiPage{slug, slug, "concept", {}, "", {}, "", std::move(body)};
}

// Sorting the pairs frees the comparison from the order in which the graph lists its edges. The
// two ends within a pair are left as stored, so an edge kept as (1, 0) would not match an expected
// {0, 1}.
std::vector<std::pair<std::uint64_t, std::uint64_t>> edges(const WikiGraph& g) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& e : g.edges) out.emplace_back(e.a, e.b);
  std::sort(out.begin(), out.end());
  return out;
}

// Kept in node order and not sorted, because entry i is compared with page i of the input.
std::vector<std::uint64_t> degrees(const WikiGraph& g) {
  std::vector<std::uint64_t> out;
  for (const auto& n : g.nodes) out.push_back(n.degree);
  return out;
}

TEST(BuildWikiGraph, LinksBecomeOneEdgePerPairOfDistinctPages) {
  using Edges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  // Edge ends are positions in pages, lower one first: when page 2 links page 0 the edge is {0,
  // 2}. Degrees count edges and not links, so three links from "a" to "b" still give 1 and 1.
  // [[A]] normalises to "a", which makes it a self-link that adds neither an edge nor a degree.
  const struct {
    const char* name;
    std::vector<WikiPage> pages;
    Edges edges;
    std::vector<std::uint64_t> degrees;
  } cases[] = {
      {"no pages", {}, {}, {}},
      {"two pages linking each other", {page("a", "[[b]]"), page("b", "[[a]]")}, {{0, 1}}, {1, 1}},
      {"a self-link", {page("a", "[[a]] [[A]]")}, {}, {0}},
      {"the same link three times",
       {page("a", "[[b]] [[b]] [[b|B]]"), page("b", "")},
       {{0, 1}},
       {1, 1}},
      {"a link to no page", {page("a", "[[ghost]]")}, {}, {0}},
      {"labels and mixed case",
       {page("my-project", ""), page("z", "[[ My Project |mine]]")},
       {{0, 1}},
       {1, 1}},
      {"a later page links an earlier one",
       {page("a", ""), page("b", ""), page("c", "[[a]]")},
       {{0, 2}},
       {1, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WikiGraph g = build_wiki_graph(c.pages);
    EXPECT_EQ(edges(g), c.edges);
    EXPECT_EQ(degrees(g), c.degrees);
  }
}

TEST(BuildWikiGraph, NodesCarryThePageAndItsWordCount) {
  // Runs of spaces and line breaks separate words only once, so the first body counts 3 words, and
  // a body of nothing but white space counts 0.
  const WikiGraph g = build_wiki_graph(
      {WikiPage{"s", "Title", "habit", {"x", "y"}, "", {}, "", "one  two\n\n three"},
       page("blank", " \n\t ")});
  // Comparing the whole text pins the key names and their order, and shows that empty lists are
  // still written out as [].
  EXPECT_EQ(records::write_compact(g),
            R"({"nodes":[{"slug":"s","title":"Title","kind":"habit","tags":["x","y"],)"
            R"("words":3,"degree":0},{"slug":"blank","title":"blank","kind":"concept",)"
            R"("tags":[],"words":0,"degree":0}],"edges":[]})");
}

class WikiCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test::fresh_test_folder("wiki_commands_");
    // The commands get only the state, while the tests write pages through wiki(); both have to
    // lead to the "wiki" folder beside this settings file.
    state_ = state::AppState::create(root_ / "settings.json");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path wiki() const { return root_ / "wiki"; }
  fs::path root_;
  std::shared_ptr<state::AppState> state_;
};

TEST_F(WikiCommands, AnEmptyWikiHasNoGraphAndNoPages) {
  EXPECT_EQ(records::write_compact(cmd_wiki_graph(*state_)), R"({"nodes":[],"edges":[]})");
  // Reading a missing page is an error, yet deleting one succeeds, since the wanted end is already
  // reached.
  EXPECT_EQ(cmd_wiki_page(*state_, "anything").error_text(), "page not found");
  EXPECT_TRUE(cmd_wiki_delete_page(*state_, "anything").ok());
}

TEST_F(WikiCommands, PagesAreFoundByNormalisedSlugAndDeleted) {
  // The page named "page" does two jobs: it is the target of this link, and it is what the empty
  // text below normalises to.
  ASSERT_TRUE(write_wiki_page(wiki(), page("morning-run", "[[page]]")).ok());
  ASSERT_TRUE(write_wiki_page(wiki(), page("page", "")).ok());
  const auto found = cmd_wiki_page(*state_, "  Morning RUN ");
  ASSERT_TRUE(found.ok()) << found.error_text();
  EXPECT_EQ(found->slug, "morning-run");
  EXPECT_EQ(cmd_wiki_page(*state_, "")->slug, "page");
  EXPECT_EQ(cmd_wiki_graph(*state_).edges.size(), 1u);

  EXPECT_TRUE(cmd_wiki_delete_page(*state_, "Morning Run").ok());
  EXPECT_EQ(cmd_wiki_page(*state_, "morning-run").error_text(), "page not found");
  EXPECT_EQ(cmd_wiki_graph(*state_).nodes.size(), 1u);
}

// The kept graph must be exactly the one read afresh from the files, whatever happened to
// them between two calls: a kept page that outlives its file's change is a stale map.
TEST_F(WikiCommands, TheKeptGraphIsTheOneReadAfreshThroughEveryChange) {
  const fs::path pages = wiki() / "pages";
  auto write_text = [](const fs::path& path, const std::string& text) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the next graph is read.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  };
  // Each check also leaves behind the kept graph that the next one starts from, so the order of
  // the steps below is part of the test.
  auto expect_as_full_read = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(records::write_compact(wiki_graph(wiki())),
              records::write_compact(build_wiki_graph(list_wiki_pages(wiki()))));
  };
  expect_as_full_read("no wiki folder yet");
  ASSERT_TRUE(write_wiki_page(wiki(), page("alpha", "[[beta]] [[gamma]]")).ok());
  ASSERT_TRUE(write_wiki_page(wiki(), page("beta", "one two three")).ok());
  expect_as_full_read("first graph");
  // The file of "alpha" does not change here, yet its link to "gamma" now has a target, so edges
  // must be worked out anew even for unchanged pages.
  ASSERT_TRUE(write_wiki_page(wiki(), page("gamma", "[[beta]]")).ok());
  expect_as_full_read("a page added that an old one links to");
  ASSERT_TRUE(write_wiki_page(wiki(), page("beta", "now [[alpha]] and four words")).ok());
  expect_as_full_read("a page saved again with a new link");
  // Written past write_wiki_page, so only the file itself can tell that the page has changed.
  write_text(pages / "alpha.md", "---\ntitle: Alpha in place\n---\n[[gamma]] [[gamma]] longer");
  expect_as_full_read("a page written in place");
  write_text(pages / "gamma.md", "\xff\xfe");
  expect_as_full_read("a page no longer UTF-8");
  write_text(pages / "gamma.md", "[[alpha]] mended");
  expect_as_full_read("the page mended");
  ASSERT_TRUE(delete_wiki_page(wiki(), "beta").ok());
  write_text(pages / "notes.txt", "[[alpha]]");
  expect_as_full_read("a page deleted, a file that is no page added");
  fs::remove_all(wiki());
  expect_as_full_read("the wiki folder removed");
}

}  // namespace
}  // namespace quorbel::wiki
