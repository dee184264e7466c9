// Ingesting one day against the fake backend's /v1/notes, which answers the plan call
// and then the write call in the order scripted; plus the ingest's text builders.
#include "wiki/ingest_day.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_backend/fake_backend.h"
#include "fake_backend/test_backend_client.h"
#include "support/text.h"
#include "test_env/test_folder.h"
#include "test_env/text_file.h"
#include "test_env/wait_until.h"
#include "wiki/wiki_pages.h"
#include "wiki/wiki_state.h"
#include "words.h"

namespace quorbel::wiki {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeBackend;
using test::read_text;

// The day of each ingest here; it appears in the prompts, the journal lines and the sources of the
// pages.
constexpr std::string_view kDay = "2024-05-02";

// Gives only slug, title and body. Type, tags and summary may be missing from a page the model
// returns, whereas a page with a slug alone fails to parse.
json page_json(const std::string& slug, const std::string& body = "Body text.") {
  return {{"slug", slug}, {"title", "T " + slug}, {"body", body}};
}

// Runs the ingest against a local backend and a wiki folder that does not exist yet, so a test can
// tell from the folder whether anything was written.
class IngestDay : public ::testing::Test {
 protected:
  void SetUp() override {
    wiki_ = test::fresh_test_folder("ingest_day_") / "wiki";
    ASSERT_TRUE(backend_.start().ok());
    // The client is optional because it needs the base URL, which is taken from the server after
    // it has started.
    client_.emplace(backend_.base_url());
  }
  void TearDown() override { fs::remove_all(wiki_.parent_path()); }

  // The plan answer, then (when given) the write answer.
  void answers(const json& plan, std::optional<json> write = std::nullopt) {
    std::vector<test::Reply> replies = {FakeBackend::chat_reply(plan.dump())};
    if (write) replies.push_back(FakeBackend::chat_reply(write->dump()));
    backend_.script_route("/v1/notes", replies);
  }
  Result<std::string> ingest(std::string_view material) {
    return ingest_day(wiki_, "tok", kDay, material, env());
  }
  // The bodies of the calls made, in order.
  std::vector<json> calls() const {
    std::vector<json> out;
    for (const auto& r : backend_.requests_to("/v1/notes")) out.push_back(json::parse(r.body));
    return out;
  }
  // Message 0 is the fixed prompt and message 1 carries the catalog, the pages and the day's
  // material.
  static std::string user_message(const json& call) { return call["messages"][1]["content"]; }
  // Loads the state from the folder again, so it proves that the mark was saved and not merely
  // held in memory.
  bool marked() const {
    const auto dates = load_wiki_state(wiki_).processed_dates;
    return std::find(dates.begin(), dates.end(), kDay) != dates.end();
  }

  fs::path wiki_;
  FakeBackend backend_;
  std::optional<test::TestBackendClient> client_;
  // The wait function returns at once, so a pause costs the tests no time, and the clock stands
  // still at 7.
  IngestEnv env() const {
    return {[](std::chrono::milliseconds) { return true; }, [] { return std::int64_t{7}; },
            client_->client()};
  }
};

// The limit is 40 words: 39 are skipped here, and the next test goes ahead with exactly 40. The
// day is marked so that it does not stay pending, but no journal line is written.
TEST_F(IngestDay, ThinMaterialIsMarkedWithoutAskingTheModel) {
  const auto outcome = ingest(words(39));
  ASSERT_TRUE(outcome.ok()) << outcome.error_text();
  EXPECT_EQ(*outcome, "skipped (too little material)");
  EXPECT_TRUE(marked());
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(fs::exists(wiki_ / "log.md"));
}

TEST_F(IngestDay, AFirstIngestShowsTheEmptyCatalogToBothCalls) {
  const std::string material = words(40);
  // An empty object is a valid plan that neither skips nor selects anything, so the write call
  // still follows. The blanks around the log entry are there to be trimmed.
  answers(json::object(), json{{"pages", {page_json("first")}}, {"log_entry", "  Began.  "}});
  const auto outcome = ingest(material);
  ASSERT_TRUE(outcome.ok()) << outcome.error_text();
  EXPECT_EQ(*outcome, "updated 1 pages");

  const auto sent = calls();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["max_tokens"], 900);
  EXPECT_EQ(sent[0]["messages"][0]["content"], wiki_plan_prompt());
  EXPECT_EQ(user_message(sent[0]),
            "WIKI CATALOG:\n(the wiki is empty — this is the first ingest)\n\nDAY 2024-05-02 "
            "MATERIAL:\n" +
                material);
  EXPECT_EQ(sent[1]["max_tokens"], 4000);
  EXPECT_EQ(sent[1]["messages"][0]["content"], wiki_write_prompt());
  EXPECT_EQ(user_message(sent[1]),
            "WIKI CATALOG:\n(the wiki is empty — this is the first ingest)\n\n"
            "PAGES TO UPDATE (current content):\n(no existing pages selected)\n"
            "NEW PAGES PLANNED: (none)\n\nDAY 2024-05-02 MATERIAL:\n" +
                material);
  EXPECT_EQ(read_text(wiki_ / "log.md"), "## [2024-05-02] ingest | Began.\n");
  EXPECT_TRUE(marked());
}

TEST_F(IngestDay, ASkipEndsAfterThePlanWithItsJournalLine) {
  // skip outweighs the slugs and new pages named beside it: only one answer is scripted, and only
  // one call may be made.
  answers(json{{"skip", true}, {"read_slugs", {"a"}}, {"new_pages", {{{"slug", "b"}}}}});
  const auto outcome = ingest(words(50));
  ASSERT_TRUE(outcome.ok()) << outcome.error_text();
  EXPECT_EQ(*outcome, "skipped (nothing worth keeping)");
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_EQ(read_text(wiki_ / "log.md"),
            "## [2024-05-02] ingest | skipped — nothing worth keeping\n");
  EXPECT_TRUE(marked());
}

// Covers failures of either call, by refusal, by unreadable text and by an empty list. The error's
// start tells which step failed.
TEST_F(IngestDay, FailuresLeaveTheDayPendingAndTheWikiUntouched) {
  const struct {
    const char* name;
    std::vector<test::Reply> replies;
    std::string error_start;
  } cases[] = {
      {"a plan without JSON",
       {FakeBackend::chat_reply("I cannot help with that.")},
       "wiki plan parse: "},
      {"a plan of the wrong shape",
       {FakeBackend::chat_reply(R"({"skip":"no"})")},
       "wiki plan parse: "},
      {"a refused plan call",
       {test::Reply{503, {}, "down", "text/plain"}},
       "wiki API 503 Service Unavailable: down"},
      {"a write of no pages",
       {FakeBackend::chat_reply("{}"), FakeBackend::chat_reply(R"({"pages":[]})")},
       "wiki write returned no pages"},
      {"an unreadable write",
       {FakeBackend::chat_reply("{}"), FakeBackend::chat_reply(R"({"pages":[{"slug":"x"}]})")},
       "wiki write parse: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend_.script_route("/v1/notes", c.replies);
    const auto outcome = ingest(words(60));
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error_text().starts_with(c.error_start)) << outcome.error_text();
    // With no folder there is no state file either, so the day is not marked and can be ingested
    // again.
    EXPECT_FALSE(fs::exists(wiki_)) << "nothing written";
  }
}

TEST_F(IngestDay, AtMostTwelvePagesAreWrittenAndBlankBodiesTakeTheirPlace) {
  json pages = json::array();
  for (int i = 1; i <= 13; ++i) pages.push_back(page_json("p" + std::to_string(i)));
  answers(json::object(), json{{"pages", pages}});
  EXPECT_EQ(*ingest(words(40)), "updated 12 pages");
  EXPECT_EQ(list_wiki_pages(wiki_).size(), 12u);
  EXPECT_FALSE(fs::exists(wiki_ / "pages" / "p13.md"));

  // Blanks p2, which is among the first twelve. The cut to twelve comes before blank bodies are
  // dropped, so 13 pages become 12 and then 11; in the reverse order p13 would move up and the
  // count would stay 12.
  pages[1]["body"] = "  \n ";
  answers(json::object(), json{{"pages", pages}});
  // The day is already marked by the first ingest, yet this one runs: ingest_day does not itself
  // pass over a processed day.
  EXPECT_EQ(*ingest(words(40)), "updated 11 pages");
  EXPECT_EQ(
      read_text(wiki_ / "log.md"),
      "## [2024-05-02] ingest | updated 12 pages\n## [2024-05-02] ingest | updated 11 pages\n");
}

TEST_F(IngestDay, RewrittenPagesKeepTheirSourcesAndNewOnesAreFilledIn) {
  // The body exceeds the 6000 characters shown to the model, so the write call must get it cut,
  // and the link at its end falls away with the rest.
  WikiPage existing{"my-project", "My project",
                    "project",    {"work"},
                    "old",        {"2024-05-01", "2024-05-03"},
                    "2024-05-03", std::string(7000, 'b') + " [[other]]"};
  ASSERT_TRUE(write_wiki_page(wiki_, existing).ok());
  WikiPage other{"other",   "Other",        "idea",       {},
                 "no tags", {"2024-05-02"}, "2024-05-02", "Other body"};
  ASSERT_TRUE(write_wiki_page(wiki_, other).ok());

  // Names from the model are turned into slugs, "My Project" into my-project and "New Idea" into
  // new-idea. A slug with no page, such as "missing", is dropped silently.
  json plan = {{"read_slugs", {"My Project", "missing"}},
               {"new_pages", {{{"slug", "New Idea"}, {"title", "x"}}, {{"slug", "two"}}}}};
  // Each field tests a fallback or a limit: blank title and type, eight tags, a summary over 200
  // characters and a body with blanks around it.
  json rewrite = {{"slug", "my-project"},
                  {"title", "  "},
                  {"type", " "},
                  {"tags", {"#Music", " ", "AI", "ai", "b", "c", "d", "e"}},
                  {"summary", std::string(250, 's')},
                  {"body", "  New body.  "}};
  // This page was not among those the plan asked to read. It is rewritten all the same, and its
  // stored sources are still found under the slug other.
  json again = {{"slug", "Other"}, {"title", "Other"}, {"type", "Project"}, {"body", "Again"}};
  answers(plan, json{{"pages", {rewrite, again}}});
  ASSERT_EQ(*ingest(words(45)), "updated 2 pages");

  const auto sent = calls();
  ASSERT_EQ(sent.size(), 2u);
  // The second line has two spaces after "tags:" because the list between them is empty.
  const std::string catalog =
      "- [[my-project]] (project) tags: work — old\n- [[other]] (idea) tags:  — no tags";
  EXPECT_TRUE(user_message(sent[0]).starts_with("WIKI CATALOG:\n" + catalog + "\n\n"));
  EXPECT_EQ(user_message(sent[1]),
            "WIKI CATALOG:\n" + catalog +
                "\n\nPAGES TO UPDATE (current content):\n"
                "=== PAGE [[my-project]] (title: My project, type: project, tags: work) ===\n" +
                std::string(6000, 'b') +
                "\n[...truncated...]\n\n\n"
                "NEW PAGES PLANNED: [[new-idea]], [[two]]\n\nDAY 2024-05-02 MATERIAL:\n" +
                words(45));

  const auto pages = list_wiki_pages(wiki_);
  ASSERT_EQ(pages.size(), 2u);
  // A blank title falls back to the slug with spaces and a blank type to "concept", not to the
  // stored values. The marker's line break becomes a space to keep the summary on one line. The
  // day is appended to the sources without sorting, and the page's date becomes 2024-05-02
  // although it was 2024-05-03 before.
  EXPECT_EQ(pages[0], (WikiPage{"my-project",
                                "my project",
                                "concept",
                                {"music", "ai", "ai", "b", "c", "d"},
                                std::string(200, 's') + " [...truncated...]",
                                {"2024-05-01", "2024-05-03", "2024-05-02"},
                                "2024-05-02",
                                "New body."}));
  EXPECT_EQ(pages[1].sources, std::vector<std::string>{"2024-05-02"})
      << "the day is not added twice";
  // The type is stored as the model spelled it, without lower-casing.
  EXPECT_EQ(pages[1].kind, "Project");
}

TEST_F(IngestDay, APageDeletedWhileTheModelIsAskedStaysDeleted) {
  // Either call may be under way when the user deletes: both come after the ingest read
  // the pages.
  const struct {
    const char* name;
    std::size_t held;  // which call's answer waits for the delete
  } cases[] = {{"deleted during the plan call", 0}, {"deleted during the write call", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the pages, the journal and the processed mark of the case before, so marked() below
    // speaks for this case alone.
    fs::remove_all(wiki_);
    WikiPage old{"", "Old", "idea", {}, "", {"2024-05-01"}, "2024-05-01", "Old body."};
    for (const char* slug : {"gone", "kept"}) {
      old.slug = slug;
      ASSERT_TRUE(write_wiki_page(wiki_, old).ok());
    }
    std::vector<test::Reply> replies = {
        FakeBackend::chat_reply(json{{"read_slugs", {"gone", "kept"}}}.dump()),
        FakeBackend::chat_reply(
            json{{"pages", {page_json("gone"), page_json("kept"), page_json("fresh")}}}.dump())};
    std::promise<void> deleted;
    // The chosen answer is not sent until the promise is fulfilled, which keeps the ingest inside
    // that call while the page is deleted.
    replies[c.held].held_until = deleted.get_future().share();
    backend_.script_route("/v1/notes", replies);
    const std::size_t calls_before = calls().size();

    Result<std::string> outcome = error("not run");
    std::thread run([&] { outcome = ingest(words(40)); });
    // Waits until the held request has reached the backend. In the second case two calls are
    // already recorded, so it waits for 2 + 1 + 1 = 4.
    const bool asked = test::wait_until([&] { return calls().size() == calls_before + c.held + 1; },
                                        "the held model call");
    // An ASSERT here would return while the thread is still running, and destroying a joinable
    // std::thread ends the program.
    EXPECT_TRUE(asked);
    if (asked) {
      EXPECT_TRUE(delete_wiki_page(wiki_, "gone").ok());
    }
    // Must happen even if the wait failed, or the held answer would keep join from returning.
    // After the join, outcome can be read without a race.
    deleted.set_value();
    run.join();

    ASSERT_TRUE(outcome.ok()) << outcome.error_text();
    // The model returned three pages. "gone" existed when the ingest began and is missing at the
    // write, so it is dropped; "fresh" never existed and is created.
    EXPECT_EQ(*outcome, "updated 2 pages");
    EXPECT_FALSE(fs::exists(wiki_ / "pages" / "gone.md")) << "the ingest wrote the page back";
    const auto pages = list_wiki_pages(wiki_);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].slug, "fresh") << "a page new to the ingest is still made";
    EXPECT_EQ(pages[0].sources, std::vector<std::string>{"2024-05-02"});
    EXPECT_EQ(pages[1].slug, "kept");
    EXPECT_EQ(pages[1].body, "Body text.");
    EXPECT_EQ(pages[1].sources, (std::vector<std::string>{"2024-05-01", "2024-05-02"}));
    EXPECT_TRUE(marked());
  }
}

TEST(IngestText, TruncationKeepsWholeCharactersBelowTheLimit) {
  const std::string exact(24000, 'a');
  EXPECT_EQ(truncate_with_marker(exact, 24000), exact);
  EXPECT_EQ(truncate_with_marker(exact + "a", 24000), exact + "\n[...truncated...]");
  // The limit counts characters, not bytes: the three-byte sign is the 24000th character and is
  // kept whole, so the text before the marker is 24002 bytes long.
  const std::string wide = std::string(23999, 'a') + "\xE2\x82\xAC" + "tail";  // "€" at 23999
  EXPECT_EQ(truncate_with_marker(wide, 24000),
            std::string(23999, 'a') + "\xE2\x82\xAC\n[...truncated...]");
}

TEST(IngestText, WordsAreRunsOfNonWhiteSpace) {
  // Punctuation does not split words, while the no-break space U+00A0 and the ideographic space
  // U+3000 do. The literal in the second row is broken in two because "\xA0b" would be read as one
  // longer hex escape.
  const struct {
    const char* text;
    std::size_t words;
  } cases[] = {{"a,b c", 2},
               {"a\xC2\xA0"
                "b",
                2},
               {"a\nb", 2},
               {"  ", 0},
               {"", 0},
               {"\xE3\x80\x80x", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text::word_count(c.text), c.words);
  }
}

TEST(IngestText, TagsAreCleanedAndCutAtSix) {
  // The blank tag is dropped before counting, so six of the remaining seven are kept and "e" goes.
  // Duplicates that arise from lower-casing stay and use up places.
  EXPECT_EQ(clean_tags({"#Music", " ", "AI", "ai", "b", "c", "d", "e"}),
            (std::vector<std::string>{"music", "ai", "ai", "b", "c", "d"}));
  // Only the hash sign is taken from "# ai", so its space remains. "##" leaves nothing and is
  // dropped, and lower-casing reaches beyond ASCII.
  EXPECT_EQ(clean_tags({"# ai", "##", "\xC3\x89t\xC3\xA9"}),
            (std::vector<std::string>{" ai", "\xC3\xA9t\xC3\xA9"}));
}

}  // namespace
}  // namespace quorbel::wiki
