// The day and week summary commands against the fake backend: the request, the cache
// and when it is used, and the error texts.
#include "summarize/summaries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "auth/access_token.h"
#include "records/json_write.h"
#include "signed_in_app/signed_in_test.h"
#include "summarize/summary_prompts.h"
#include "test_env/scoped_env.h"

namespace quorbel::summarize {
namespace {

namespace fs = std::filesystem;
using test::FakeBackend;

// 2025-12-06 00:00:00 UTC: the day of the fake clock's default time (05:46:40).
constexpr std::int64_t kMidnight = 1'764'979'200'000;
// Must name the day that begins at kMidnight: the tests place entries relative to the one and ask
// for the other.
constexpr char kToday[] = "2025-12-06";

// Opened as binary so that the text is compared exactly as stored, without line-end conversion.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Adds the summary route's request count and last body to the signed-in fixture, and pins the time
// zone so that local days begin at kMidnight.
class Summaries : public test::SignedInTest {
 protected:
  std::size_t requests() const { return backend_.requests_to("/v1/summarize").size(); }
  // Call it only after a request has reached the route, since back() needs a non-empty list.
  nlohmann::json last_body() const {
    return nlohmann::json::parse(backend_.requests_to("/v1/summarize").back().body);
  }
  test::ScopedTimeZone zone_{"UTC0"};
};

// Follows one cache entry through its life: made by a request, reused while the number of usable
// entries of the day is the same, then replaced when that number changes.
TEST_F(Summaries, ADaySummaryIsRequestedOnceAndCachedUntilTheDayChanges) {
  sign_in();
  add(kMidnight + 1'000, "older text", 2);
  add(kMidnight + 2'000, "lost", 1, "network");
  add(kMidnight + 3'000, "newer text", 2);
  add(kMidnight - 1, "yesterday", 1);
  backend_.set_route_reply("/v1/summarize", FakeBackend::chat_reply("  I planned.\n\n- a  \n"));

  auto first = cmd_summarize_day(*state_, fake_.clock, client_, kToday);
  ASSERT_TRUE(first.ok()) << first.error_text();
  // The count is 2 because the failed entry and yesterday's are left out. The reply loses its
  // outer white space but keeps the blank line inside. The last number is the clock in seconds:
  // midnight 1,764,979,200 plus 20,800 for 05:46:40.
  EXPECT_EQ(*first, (records::DaySummary{2, "I planned.\n\n- a", 1'765'000'000}));
  ASSERT_EQ(requests(), 1u);
  const auto request = backend_.requests_to("/v1/summarize").back();
  // The newest text comes first, and a blank line follows every text, the last one included.
  const std::string user = "newer text\n\nolder text\n\n";
  // The body is compared as bytes, not as parsed JSON. dump() writes object keys in alphabetical
  // order, so the command has to send them in that order too.
  EXPECT_EQ(request.body, nlohmann::json({{"max_tokens", 300},
                                          {"messages",
                                           {{{"content", kDayPrompt}, {"role", "system"}},
                                            {{"content", user}, {"role", "user"}}}},
                                          {"model", "llama-3.1-8b-instant"},
                                          {"temperature", 0.2}})
                              .dump());
  // These two checks spell the order out literally, so they do not depend on how the library sorts
  // the keys of the expected body.
  EXPECT_TRUE(request.body.starts_with(R"({"max_tokens":300,"messages":[{"content":"You write)"));
  EXPECT_TRUE(request.body.ends_with(R"("model":"llama-3.1-8b-instant","temperature":0.2})"));
  // Skips the seven characters of "Bearer " to get at the token itself.
  EXPECT_TRUE(service_.is_live_access_token(request.header("Authorization")->substr(7)));

  // The same day again: from the cache, for both commands.
  auto again = cmd_summarize_day(*state_, fake_.clock, client_, kToday);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(cmd_get_cached_day_summary(*state_, kToday), *first);

  // One more dictation that day makes the entry stale.
  add(kMidnight + 4'000, "latest", 1);
  // The stored count is 2 and the day now has 3 usable entries, so the old text is withheld rather
  // than shown as current.
  EXPECT_EQ(cmd_get_cached_day_summary(*state_, kToday), std::nullopt);
  auto fresh = cmd_summarize_day(*state_, fake_.clock, client_, kToday);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->count, 3u);
  EXPECT_EQ(requests(), 2u);
  // The new summary has taken the place of the old one under the same key.
  EXPECT_EQ(cmd_get_cached_day_summary(*state_, kToday), *fresh);
}

// Both spellings name the same day and find the same entry, yet the cache keeps them apart because
// the key is the caller's text, not the parsed date.
TEST_F(Summaries, TheDateTextIsTheKeyAsGivenAndBadDatesAreRefused) {
  sign_in();
  add(1'707'091'200'000 + 1'000, "fifth of february", 3);  // 2024-02-05
  backend_.set_route_reply("/v1/summarize", FakeBackend::chat_reply("It was cold."));
  ASSERT_TRUE(cmd_summarize_day(*state_, fake_.clock, client_, "2024-02-05").ok());
  ASSERT_TRUE(cmd_summarize_day(*state_, fake_.clock, client_, "2024-2-5").ok());
  EXPECT_EQ(requests(), 2u) << "two keys, two requests";
  const auto cache = nlohmann::json::parse(read_file(root_ / "data" / "summaries.json"));
  EXPECT_TRUE(cache["days"].contains("2024-02-05"));
  EXPECT_TRUE(cache["days"].contains("2024-2-5"));

  // A day that does not exist, a date without its day and plain words are refused alike. The cache
  // lookup answers such dates with nothing instead of an error.
  for (const char* bad : {"2024-02-30", "2024-02", "yesterday"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(cmd_summarize_day(*state_, fake_.clock, client_, bad).error_text(), "invalid date");
    EXPECT_EQ(cmd_get_cached_day_summary(*state_, bad), std::nullopt);
  }
  // A valid day without entries fails before anything is sent, as the unchanged request count
  // below confirms.
  EXPECT_EQ(cmd_summarize_day(*state_, fake_.clock, client_, "2024-02-06").error_text(),
            "no transcripts for that day");
  EXPECT_EQ(requests(), 2u);
}

TEST_F(Summaries, SignedOutGetsTheSignInTextWhileTheCacheStillAnswers) {
  add(kMidnight + 1'000, "only one", 2);
  fs::create_directories(root_ / "data");
  // The count of 1 matches the single entry added above; with another count the lookup would treat
  // this summary as stale.
  const records::DaySummary stored{1, "Kept.", 5};
  records::Cache cache;
  cache.days[kToday] = stored;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a command reads it.
  std::ofstream(root_ / "data" / "summaries.json") << records::write_pretty(cache);

  // The cache holds a current summary for this day, so the error shows that the token is asked for
  // before the cache is looked at.
  EXPECT_EQ(cmd_summarize_day(*state_, fake_.clock, client_, kToday).error_text(),
            auth::kSignInHint);
  EXPECT_EQ(cmd_summarize_day(*state_, fake_.clock, client_, "2024-02-30").error_text(),
            auth::kSignInHint)
      << "the token comes before the date";
  EXPECT_EQ(cmd_summarize_week(*state_, fake_.clock, client_).error_text(), auth::kSignInHint);
  EXPECT_EQ(cmd_get_cached_day_summary(*state_, kToday), stored);
  EXPECT_EQ(requests(), 0u);
}

// An error status becomes a text made of the command's prefix, the code, its reason phrase and the
// reply body. A code without a known phrase gets a placeholder, and an empty body still leaves the
// colon and space at the end.
TEST_F(Summaries, FailedAnswersGiveTheirTextsAndCacheNothing) {
  sign_in();
  add(kMidnight + 1'000, "a day of work", 4);
  struct Case {
    const char* name;
    bool week;
    test::Reply reply;
    std::string error;
  };
  const Case cases[] = {
      {"day rate limit", false, test::Reply{429, {}, "slow down", "text/plain"},
       "summarize API 429 Too Many Requests: slow down"},
      {"week odd status", true, test::Reply{599, {}, "who knows", "text/plain"},
       "weekly summarize API 599 <unknown status code>: who knows"},
      {"day bad gateway", false, test::Reply{502, {}, "", "text/plain"},
       "summarize API 502 Bad Gateway: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripts one reply for the one request that the case makes.
    backend_.script_route("/v1/summarize", {c.reply});
    auto result = c.week ? cmd_summarize_week(*state_, fake_.clock, client_)
                         : cmd_summarize_day(*state_, fake_.clock, client_, kToday);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error_text(), c.error);
  }
  backend_.script_route("/v1/summarize", {test::Reply{200, {}, "not json", "text/plain"}});
  auto unreadable = cmd_summarize_day(*state_, fake_.clock, client_, kToday);
  ASSERT_FALSE(unreadable.ok());
  // Only the start is compared, because the rest describes what the parser met.
  EXPECT_TRUE(unreadable.error_text().starts_with("parse error")) << unreadable.error_text();

  // A successful answer without a summary is handed back, not cached.
  backend_.script_route("/v1/summarize", {test::Reply{200, {}, R"({"choices":[]})"}});
  // The count is still filled in although the text is empty.
  auto empty = cmd_summarize_day(*state_, fake_.clock, client_, kToday);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->text, "");
  EXPECT_EQ(empty->count, 1u);
  // The file does not exist at all, so none of the failures above stored anything either.
  EXPECT_FALSE(fs::exists(root_ / "data" / "summaries.json"));
  EXPECT_EQ(cmd_get_cached_day_summary(*state_, kToday), std::nullopt);
}

TEST_F(Summaries, TheWeekTakesSevenDaysUnderItsOwnKeyAndCap) {
  sign_in();
  // With no entries yet, the week is refused with its own wording, not the day's.
  EXPECT_EQ(cmd_summarize_week(*state_, fake_.clock, client_).error_text(),
            "no transcripts for that week");
  // The week is today and the six days before it, here 2025-11-30 to 2025-12-06. This entry sits
  // on the first included millisecond, the next one a millisecond before it, and the third on the
  // last millisecond before the coming midnight.
  add(kMidnight - 6 * 86'400'000LL, std::string(7'000, 'o'), 1);  // the first day
  add(kMidnight - 6 * 86'400'000LL - 1, "too old", 2);
  add(kMidnight + 86'400'000 - 1, std::string(7'000, 'n'), 1);  // today's last instant
  backend_.set_route_reply("/v1/summarize", FakeBackend::chat_reply("A long week."));

  auto week = cmd_summarize_week(*state_, fake_.clock, client_);
  ASSERT_TRUE(week.ok()) << week.error_text();
  EXPECT_EQ(week->count, 2u);
  const nlohmann::json body = last_body();
  EXPECT_EQ(body["max_tokens"], 400);
  EXPECT_EQ(body["messages"][0]["content"], kWeekPrompt);
  // Cut at 12,000 bytes: 7,000 of the newer text, 2 line breaks and 4,998 of the older one. The
  // marker is added on top of the cap.
  EXPECT_EQ(body["messages"][1]["content"],
            std::string(7'000, 'n') + "\n\n" + std::string(4'998, 'o') + "[...truncated...]");
  EXPECT_EQ(cmd_get_cached_week_summary(*state_, fake_.clock), *week);
  const auto cache = nlohmann::json::parse(read_file(root_ / "data" / "summaries.json"));
  // Weeks share the "days" map with the single days; the prefix keeps the week ending today apart
  // from today's own summary.
  EXPECT_TRUE(cache["days"].contains(std::string("week:") + kToday));

  // The next day the week has another key: nothing cached for it yet.
  fake_.clock.advance(std::chrono::hours(24));
  EXPECT_EQ(cmd_get_cached_week_summary(*state_, fake_.clock), std::nullopt);
}

TEST_F(Summaries, AnUnreadableCacheIsMovedAsideWhenTheNextSummaryIsStored) {
  sign_in();
  add(kMidnight + 1'000, "a day of work", 4);
  fs::create_directories(root_ / "data");
  // JSON that breaks off after the key, as a half-written file would.
  std::ofstream(root_ / "data" / "summaries.json") << "{\"days\":";
  // The unreadable file counts as an empty cache, so the lookup gives nothing and the command
  // below has to make a request.
  EXPECT_EQ(cmd_get_cached_day_summary(*state_, kToday), std::nullopt);
  backend_.set_route_reply("/v1/summarize", FakeBackend::chat_reply("Done."));
  ASSERT_TRUE(cmd_summarize_day(*state_, fake_.clock, client_, kToday).ok());
  EXPECT_EQ(cmd_get_cached_day_summary(*state_, kToday)->text, "Done.");
  std::vector<std::string> kept;
  // The rest of the name is not fixed by this test, so the copy is found by its prefix.
  for (const auto& e : fs::directory_iterator(root_ / "data")) {
    if (e.path().filename().string().starts_with("summaries.json.corrupt-")) {
      kept.push_back(read_file(e.path()));
    }
  }
  // Exactly one copy, with the broken bytes unchanged.
  EXPECT_EQ(kept, std::vector<std::string>{"{\"days\":"});
}

}  // namespace
}  // namespace quorbel::summarize
