// Page files on disk: the slug and link rules, the file format both ways, the listing's
// choice of files and deleting by a caller's text.
#include "wiki/wiki_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/atomic_file.h"
#include "test_env/test_folder.h"
#include "test_env/text_file.h"
#include "test_env/wait_until.h"
#include "test_env_os.h"
#include "wiki_pages_fixture.h"

namespace quorbel::wiki {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// Spelled out by hand so that a change in the writer's key order, list form or closing line feed
// shows up. The page's kind is stored under the key "type".
constexpr std::string_view kMorningRunFile =
    "---\n"
    "title: Morning run\n"
    "type: habit\n"
    "tags: [running, health]\n"
    "summary: Daily run before work\n"
    "updated: 2025-03-04\n"
    "sources: [2025-03-02, 2025-03-04]\n"
    "---\n"
    "\n"
    "Runs 5 km most mornings; part of [[health-goals]].\n";

TEST(NormalizeSlug, FollowsTheSlugRule) {
  // Spaces, "_" and "-" collapse into one "-", while other punctuation vanishes without leaving
  // one: "Q&A" gives "qa". A slug is cut to 60 characters: 59 letters and " b" make 61 with the
  // hyphen, and the cut takes the "b". When nothing is left, the slug is "page".
  const struct {
    std::string in, out;
  } cases[] = {
      {"  Hello, World!  ", "hello-world"},
      {"__Foo--Bar__", "foo-bar"},
      {"Q&A / Notes", "qa-notes"},
      {"\xC5\xA0iaur\xC4\x97", "iaure"},   // Šiaurė: the capital is dropped, not folded
      {"\xC5\xA1iaur\xC4\x97", "siaure"},  // šiaurė
      {"\xC4\x85\xC4\x8D\xC4\x99\xC4\x97\xC4\xAF\xC5\xA1\xC5\xB3\xC5\xAB\xC5\xBE", "aceeisuuz"},
      {"!!!", "page"},
      {"", "page"},
      {"Caf\xC3\xA9", "caf"},
      {"a.b", "ab"},
      {"tab\there\xC2\xA0nbsp", "tab-here-nbsp"},
      {std::string(70, 'a'), std::string(60, 'a')},
      // The cut comes after the ends are stripped, so a cut slug may end in "-".
      {std::string(59, 'a') + " b", std::string(59, 'a') + "-"},
      {"bad \xFF byte", "bad-byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_slug(c.in), c.out);
    // Holds even for the fallback and for a slug cut to end in "-": whatever normalising returns
    // may be used as a file name.
    EXPECT_TRUE(is_safe_slug(normalize_slug(c.in)));
  }
}

TEST(ExtractWikiLinks, TakesTargetsInOrderAndSkipsEmptyAndLongOnes) {
  // A target of 99 characters is taken and one of 100 is skipped. Emptiness is judged before
  // normalising, so [[ ]] gives nothing while [[!!!]] becomes "page". A target runs to the first
  // "]]": "[[a [[b]] c]]" yields "a [[b", hence "a-b". Repeats stay in the list; merging them is
  // left to the graph.
  const struct {
    std::string body;
    std::vector<std::string> links;
  } cases[] = {
      {"See [[Alpha]] and [[beta page|the beta]], [[ ]] and [[x", {"alpha", "beta-page"}},
      {"[[!!!]]", {"page"}},
      {"[[" + std::string(100, 'a') + "]] [[" + std::string(99, 'b') + "]]",
       {normalize_slug(std::string(99, 'b'))}},
      {"[[a [[b]] c]]", {"a-b"}},  // a "[[" inside a link starts nothing
      {"[[x]][[x]]", {"x", "x"}},
      {"no links", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(extract_wiki_links(c.body), c.links);
  }
}

TEST(ParseWikiPage, ReadsTheFrontMatterAsTheFormatSays) {
  struct Case {
    const char* name;
    std::string text;
    WikiPage page;
  };
  // An empty value is not treated alike for every key: an empty title falls back to the slug, but
  // an empty type stays empty, and only a missing one becomes "concept". In lists, leading "#"
  // marks are stripped and entries left empty are dropped. If the front matter is never closed,
  // just its opening line is lost and the rest becomes the body.
  const Case cases[] = {
      {"no front matter", "Just text", {"idea", "idea", "concept", {}, "", {}, "", "Just text"}},
      {"unclosed front matter",
       "---\ntitle: X\nbody",
       {"idea", "idea", "concept", {}, "", {}, "", "title: X\nbody"}},
      {"keys are case-sensitive, values keep later colons",
       "---\nTitle: X\ntitle: a: b\ntype:\n---\nB",
       {"idea", "a: b", "", {}, "", {}, "", "B"}},
      {"empty title becomes the slug",
       "---\ntitle:\n---\n",
       {"idea", "idea", "concept", {}, "", {}, "", ""}},
      {"tag lists",
       "---\ntags: [#Work, , #, ##deep work, a,b]\nsources: x\n---\n",
       {"idea", "idea", "concept", {"Work", "deep work", "a", "b"}, "", {"x"}, "", ""}},
      {"CR LF front matter reads as LF, the body keeps its CR LF",
       "---\r\ntitle: T\r\ntags: []\r\nupdated: 2025-01-01\r\n---\r\n\r\nl1\r\nl2\r\n",
       {"idea", "T", "concept", {}, "", {}, "2025-01-01", "l1\r\nl2"}},
      {"a byte-order mark means no front matter",
       "\xEF\xBB\xBF---\ntitle: T\n---\nB",
       {"idea", "idea", "concept", {}, "", {}, "", "\xEF\xBB\xBF---\ntitle: T\n---\nB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The slug is handed in by the caller and never taken from the text, which is why each
    // expected page carries "idea".
    EXPECT_EQ(parse_wiki_page("idea", c.text), c.page);
  }
}

TEST_F(WikiPages, TheExamplePageIsWrittenByteForByteAndListedBack) {
  EXPECT_TRUE(list_wiki_pages(wiki_).empty()) << "no pages folder yet";
  ASSERT_TRUE(write_wiki_page(wiki_, morning_run()).ok());
  EXPECT_EQ(read_text(page_file("morning-run.md")), kMorningRunFile);
  EXPECT_EQ(list_wiki_pages(wiki_), std::vector<WikiPage>{morning_run()});
  // The temporary name must be gone once the write has succeeded.
  EXPECT_FALSE(fs::exists(page_file("morning-run.md.tmp")));
}

TEST_F(WikiPages, LineBreaksInAnyValueCannotAddFrontMatterLines) {
  WikiPage page = morning_run();
  page.title = "Line one\nline two";
  page.kind = "habit\ntitle: forged";
  page.tags = {"a\r\nsummary: forged"};
  // Kept as a real line, this "---" would close the front matter early and push the remaining keys
  // into the body.
  page.sources = {"2025-03-02\n---"};
  page.updated = "2025-03-04\rx";
  page.summary = "s\nupdated: 1999-01-01";
  ASSERT_TRUE(write_wiki_page(wiki_, page).ok());
  const WikiPage back = list_wiki_pages(wiki_).at(0);
  EXPECT_EQ(back.title, "Line one line two");
  EXPECT_EQ(back.kind, "habit title: forged");
  // Each break character becomes one space, so CR LF leaves two.
  EXPECT_EQ(back.tags, std::vector<std::string>{"a  summary: forged"});
  EXPECT_EQ(back.sources, std::vector<std::string>{"2025-03-02 ---"});
  EXPECT_EQ(back.updated, "2025-03-04 x");
  EXPECT_EQ(back.summary, "s updated: 1999-01-01");
  // The body is written after the closing line, where its text can no longer be taken for a key.
  EXPECT_EQ(back.body, page.body);
}

TEST_F(WikiPages, AnEmptyBodyEndsTheFileWithTheEmptyLineAndOneLineFeed) {
  WikiPage page = morning_run();
  // A blank body is trimmed to nothing, so three line feeds end the file: that of the closing
  // "---", the empty line, and the one that ends the body.
  page.body = " \n ";
  ASSERT_TRUE(write_wiki_page(wiki_, page).ok());
  const std::string bytes = read_text(page_file("morning-run.md"));
  EXPECT_TRUE(bytes.ends_with("---\n\n\n")) << bytes;
  EXPECT_EQ(list_wiki_pages(wiki_).at(0).body, "");
}

TEST_F(WikiPages, ListingTakesOnlyReadableDotMdFilesSortedBySlug) {
  write_text(page_file("notes.txt"), "x");
  write_text(page_file("Draft.MD"), "x");
  write_text(page_file(".md"), "x");
  write_text(page_file("a.b.md"), "dots");
  write_text(page_file("b.md"), "bee");
  write_text(page_file("Zed.md"), "upper first in byte order");
  write_text(page_file("bad.md"), "\xFF\xFE not text");
  write_text(page_file("half.md.tmp"), "a page being written");
  fs::create_directories(page_file("folder.md"));
  std::vector<std::string> slugs;
  for (const auto& p : list_wiki_pages(wiki_)) slugs.push_back(p.slug);
  // "Draft.MD" is left out because the ending is matched with its case, and ".md" because no slug
  // remains. Byte order puts capitals first, so "Zed" comes before "a.b".
  EXPECT_EQ(slugs, (std::vector<std::string>{"Zed", "a.b", "b"}));
}

// Finding one page reads at most two files, yet finds exactly what a lookup over the whole
// listing finds.
TEST_F(WikiPages, FindingAPageAgreesWithTheListing) {
  ASSERT_TRUE(write_wiki_page(wiki_, morning_run()).ok());
  write_text(page_file("a.b.md"), "dots");
  // A name like any other on Linux; on Windows a file "b.md" in a folder "a", no page.
  write_text(page_file("a\\b.md"), "a backslash is a name like any other here");
  write_text(page_file("...md"), "the slug is a dot");
  write_text(page_file("Zed.md"), "upper case");
  write_text(page_file("zed.md"), "lower case");
  write_text(page_file("bad.md"), "\xFF not text");
  fs::create_directories(page_file("folder.md"));
  // Beside the pages folder: where Windows would take "..\\outside.md" to lead.
  write_text(wiki_ / "outside.md", "no page");
  const std::vector<std::string> texts = {"morning-run",
                                          "Morning Run",
                                          "  morning run ",
                                          "a.b",
                                          "a\\b",
                                          ".",
                                          "Zed",
                                          "zed",
                                          "ZED",
                                          "bad",
                                          "Bad!",
                                          "folder",
                                          "missing",
                                          "",
                                          "a/b",
                                          "../morning-run",
                                          "..\\outside",
                                          std::string("a\0b", 3)};
  const auto pages = list_wiki_pages(wiki_);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The listing is the yardstick: a text that is itself a listed slug is taken as it stands,
    // otherwise its normalised form is used. Where the file system tells case apart, "Zed" finds
    // Zed.md, while "ZED" is not listed and leads to zed.md.
    const std::string wanted = resolve_slug(pages, text);
    const auto listed = std::find_if(pages.begin(), pages.end(),
                                     [&](const WikiPage& p) { return p.slug == wanted; });
    const auto found = find_wiki_page(wiki_, text);
    // Stops the test on a mismatch, since the listed page below must not be read when the search
    // came to the end.
    ASSERT_EQ(found.has_value(), listed != pages.end());
    if (found) {
      EXPECT_EQ(*found, *listed);
    }
  }
}

TEST_F(WikiPages, WritingOverAPageThatDoesNotReadKeepsItAside) {
  const std::string damaged = "---\ntitle: Old \xFF notes\n---\n\nkept words\n";
  write_text(page_file("bad.md"), damaged);
  // This page reads well, so it is simply replaced; only the damaged one leaves a copy, which
  // makes three files in all.
  write_text(page_file("good.md"), "plain old page");
  WikiPage fresh = morning_run();
  fresh.slug = "bad";
  ASSERT_TRUE(write_wiki_page(wiki_, fresh).ok());
  fresh.slug = "good";
  ASSERT_TRUE(write_wiki_page(wiki_, fresh).ok());

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(wiki_ / "pages")) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "bad.md");
  // Only the start of the name is fixed, so the copy is found through the sorted list, where
  // "bad.md" comes before its longer namesake.
  EXPECT_TRUE(names[1].starts_with("bad.md.corrupt-")) << names[1];
  EXPECT_EQ(names[2], "good.md");
  EXPECT_EQ(read_text(wiki_ / "pages" / names[1]), damaged);
  // The copy's name does not end in ".md", so it never turns up as a third page.
  EXPECT_EQ(list_wiki_pages(wiki_).size(), 2u);
}

TEST_F(WikiPages, UnsafeSlugsNeverReachAPath) {
  const std::vector<std::string> slugs = {
      "", ".", "..", "../escape", "a/b", "a\\b", std::string("a\0b", 3)};
  for (const std::string& slug : slugs) {
    SCOPED_TRACE(slug);
    WikiPage page = morning_run();
    page.slug = slug;
    EXPECT_EQ(write_wiki_page(wiki_, page).error_text(), "invalid page slug");
  }
  // The slug is refused before any folder is made, so not even the wiki folder exists.
  EXPECT_FALSE(fs::exists(wiki_));
}

TEST_F(WikiPages, DeleteFindsThePageByListedOrNormalisedSlug) {
  ASSERT_TRUE(write_wiki_page(wiki_, morning_run()).ok());
  // Normalising turns "a.b" into "ab", so only the match against the listed slugs can reach this
  // file.
  write_text(page_file("a.b.md"), "listed under a slug no normalising gives");
  EXPECT_TRUE(delete_wiki_page(wiki_, "Morning Run").ok());
  EXPECT_FALSE(fs::exists(page_file("morning-run.md")));
  EXPECT_TRUE(delete_wiki_page(wiki_, "Morning Run").ok()) << "a missing page is success";
  EXPECT_TRUE(delete_wiki_page(wiki_, "a.b").ok());
  EXPECT_FALSE(fs::exists(page_file("a.b.md")));
  EXPECT_TRUE(delete_wiki_page(fs::path(wiki_) / "nowhere", "x").ok());
}

TEST_F(WikiPages, DeleteReportsWhatItCouldNotRemove) {
  // A folder is never listed, so "stuck" is reached through its normalised slug; removing it
  // fails, and the system's own error is passed on.
  fs::create_directories(page_file("stuck.md"));
  const Status folder = delete_wiki_page(wiki_, "stuck");
  EXPECT_EQ(folder.error_text(), test::os::folder_not_removed_text());
  EXPECT_TRUE(fs::exists(page_file("stuck.md")));

  // A file by the caller's own text that is not a page is not silently "deleted".
  write_text(page_file("Odd.md"), "\xFF not UTF-8");
  // Here "Odd" is not listed because its file does not read, and its normalised form "odd" is
  // another name. Reporting success would tell the caller that a file still on disk was gone.
  EXPECT_EQ(delete_wiki_page(wiki_, "Odd").error_text(), "page not found");
  EXPECT_TRUE(fs::exists(page_file("Odd.md")));
}

}  // namespace
}  // namespace quorbel::wiki
