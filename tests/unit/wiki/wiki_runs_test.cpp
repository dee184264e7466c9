// The daily and the on-demand ingest runs over the state of a signed-in program on the
// fake platform: the fake clock drives the daily thread, the fake sign-in service hands
// out tokens, the fake backend answers the model calls and the pages' events are logged.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth/auth_config.h"
#include "auth/auth_state.h"
#include "auth/credential_entry.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_backend/fake_backend.h"
#include "fake_platform/fake_platform.h"
#include "history/history_store.h"
#include "log_capture/log_capture.h"
#include "records/account_records.h"
#include "records/json_write.h"
#include "signed_in_app/signed_in_test.h"
#include "state/app_state.h"
#include "support/local_calendar.h"
#include "test_env/page_event_log.h"
#include "test_env/scoped_env.h"
#include "test_env/test_folder.h"
#include "test_env/wait_until.h"
#include "wiki/daily_wiki_ingest.h"
#include "wiki/wiki_ingest_pending.h"
#include "wiki/wiki_pages.h"
#include "wiki/wiki_state.h"
#include "words.h"

namespace quorbel::wiki {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeBackend;

// Runs the daily and the on-demand wiki ingest against fakes and checks what they leave behind. A
// test puts dictations into the history store and scripts the model's answers before the ingest
// starts, because each answered day uses up two of them, plan first and write second. It then
// compares the returned text with the processed days on disk, the page events, the log lines and
// the requests the fakes recorded. Dates are counted back from kNow, so one day ago is 2025-12-05
// and today is 2025-12-06.
constexpr std::int64_t kNow = 1'765'000'000'000;  // 2025-12-06T05:46:40Z, the fake clock's start
constexpr std::int64_t kDayMs = 86'400'000;
// Compared as a whole string, both as the on-demand error and as the tail of the daily thread's
// log line.
constexpr std::string_view kSignInText = "not signed in — open Settings to sign in";

// Both kinds of run get the same deps_, so they share one history, clock, client and event log.
// Members are initialised in declaration order, so pages_ has to stay above deps_, which takes its
// events from it.
class WikiRuns : public test::SignedInTest {
 protected:
  // A dictation of `n` words at noon UTC, `days_ago` days before the clock's day.
  void dictate(int days_ago, std::size_t n) {
    records::Entry e = history::history_entry_new(fake_.clock, 0, 1000, words(n));
    // The new entry carries the clock's time, so the timestamp is overwritten to move it to its
    // day. With days_ago = 3 it becomes 1'765'000'000'000 - 259'200'000, which is 05:46:40 UTC on
    // 2025-12-03.
    e.timestamp_unix_ms = static_cast<std::uint64_t>(kNow - days_ago * kDayMs);
    (void)history::history_add(*state_->history_store, e);
  }
  // Plan and write answers for one day that writes one page.
  static std::vector<test::Reply> one_page_day(const std::string& slug) {
    // The order matters: the first reply answers the plan call, and an empty object asks for no
    // page to read; the second answers the write call.
    return {FakeBackend::chat_reply("{}"),
            FakeBackend::chat_reply(
                json{{"pages", {{{"slug", slug}, {"title", slug}, {"body", "b"}}}}}.dump())};
  }
  // Recovers the order in which days were worked on from the recorded requests, as the outcome
  // text gives only a count.
  std::vector<std::string> planned_days() const {
    std::vector<std::string> days;
    for (const auto& r : backend_.requests_to("/v1/notes")) {
      const std::string user = json::parse(r.body)["messages"][1]["content"];
      // The token limit tells the two calls of a day apart: only plan requests carry 900, so each
      // attempted day is listed once and its write is passed over.
      if (json::parse(r.body)["max_tokens"] != 900) continue;
      const auto at = user.find("\n\nDAY ");
      // The marker is six characters long (two line feeds, "DAY" and a space), so the ten
      // characters after it are the date, as in 2025-12-05.
      days.push_back(user.substr(at + 6, 10));
    }
    return days;
  }
  // Counts the page events and also checks each payload, which is the JSON text of an empty
  // string, quotes included.
  int updates() const {
    const std::vector<std::string> payloads = pages_.payloads_of("wiki-updated");
    for (const std::string& payload : payloads) EXPECT_EQ(payload, "\"\"");
    return static_cast<int>(payloads.size());
  }
  fs::path wiki() const { return data("wiki"); }
  // Counts requests of every kind at the sign-in service, so zero means a run ended before it
  // wanted a token.
  std::size_t token_requests() const { return service_.requests().size(); }

  // Makes local dates equal UTC dates. The dictations lie at 05:46:40 UTC, so in a zone seven
  // hours behind they would fall on the previous day and the expected dates would not match.
  test::ScopedTimeZone tz_{"UTC0"};
  test::PageEventLog pages_;
  const IngestDeps deps_{*state_, fake_.clock, client_, pages_.events()};
};

TEST_F(WikiRuns, TheDailyRunHasNothingToDoWhenYesterdayIsProcessed) {
  sign_in();
  dictate(1, 100);
  // With yesterday marked by hand the run has to stop before it asks for a token, although the day
  // has enough words and the user is signed in.
  ASSERT_TRUE(mark_day_processed(wiki(), "2025-12-05", 1).ok());
  const auto outcome = wiki_ingest(deps_);
  ASSERT_TRUE(outcome.ok()) << outcome.error_text();
  EXPECT_EQ(*outcome, "nothing to do");
  EXPECT_EQ(token_requests(), 0u);
  EXPECT_EQ(updates(), 0);
}

TEST_F(WikiRuns, TheDailyRunIngestsYesterdayAndTellsThePages) {
  sign_in();
  dictate(1, 100);
  dictate(2, 100);  // older days are left to the on-demand run
  backend_.script_route("/v1/notes", one_page_day("garden"));
  const auto outcome = wiki_ingest(deps_);
  ASSERT_TRUE(outcome.ok()) << outcome.error_text();
  EXPECT_EQ(*outcome, "updated 1 pages");
  EXPECT_EQ(planned_days(), std::vector<std::string>{"2025-12-05"});
  EXPECT_EQ(updates(), 1);
  // Yesterday was marked by the run, so of the two dictated days only the older one is still
  // pending.
  EXPECT_EQ(pending_wiki_days(load_wiki_state(wiki()),
                              history::history_daily_stats(*state_->history_store), "2025-12-06"),
            std::vector<std::string>{"2025-12-04"});
}

TEST_F(WikiRuns, TheDailyThreadRunsAfterTwoMinutesThenHourlyAndStopsWhenAsked) {
  dictate(1, 100);  // pending, but nobody is signed in
  test::LogCapture log;
  const auto skipped = [&] {
    std::size_t n = 0;
    for (const auto& line : log.lines()) {
      // Adds one for each line that is equal as a whole, so a line with another reason would not
      // count.
      n += line == "DEBUG merlisk: daily wiki ingest skipped e=" + std::string(kSignInText);
    }
    return n;
  };
  // Should an assertion leave the test early, the jthread's destructor requests the stop and
  // joins, so the thread does not outlive the locals declared before it.
  std::jthread thread([this](std::stop_token stop) { daily_wiki_ingest_thread(deps_, stop); });
  // The clock may move only once the thread sleeps on it; an advance made earlier would not count
  // towards the first wait.
  ASSERT_TRUE(test::wait_for_sleepers(fake_.clock, 1));
  // One second short of the two minutes: 119 s must bring no run, and the next second completes
  // 120.
  fake_.clock.advance(std::chrono::seconds(119));
  EXPECT_EQ(skipped(), 0u);
  fake_.clock.advance(std::chrono::seconds(1));
  // The run ends, and the thread sleeps again for the hour.
  while (skipped() == 0 || fake_.clock.sleepers() == 0) std::this_thread::yield();
  EXPECT_EQ(skipped(), 1u);
  fake_.clock.advance(std::chrono::seconds(3600));
  while (skipped() == 1) std::this_thread::yield();
  EXPECT_EQ(skipped(), 2u);
  EXPECT_EQ(updates(), 0);
  // A skipped run leaves the day unmarked, so it stays pending for a later one.
  EXPECT_TRUE(load_wiki_state(wiki()).processed_dates.empty());
  thread.request_stop();
  thread.join();  // returns without the clock moving
}

TEST_F(WikiRuns, OnDemandIsUpToDateWithoutAskingForAToken) {
  // 500 words are far above the minimum, so only the date keeps this day out.
  dictate(0, 500);  // today is never pending
  EXPECT_EQ(*cmd_wiki_ingest_now(deps_), "up to date");
  EXPECT_EQ(token_requests(), 0u);
}

TEST_F(WikiRuns, OnDemandSignedOutWithPendingDaysTouchesNothing) {
  dictate(3, 100);
  EXPECT_EQ(cmd_wiki_ingest_now(deps_).error_text(), kSignInText);
  // The run gives up before it writes, so not even the wiki folder comes into being.
  EXPECT_FALSE(fs::exists(wiki()));
  EXPECT_EQ(updates(), 0);
}

TEST_F(WikiRuns, OnDemandProcessesPendingDaysNewestFirst) {
  sign_in();
  // Added out of order, so the newest-first order seen below cannot simply be the order of
  // insertion.
  for (int d : {3, 1, 2}) dictate(d, 100);
  std::vector<test::Reply> replies;
  for (const char* slug : {"a", "b", "c"}) {
    // Six replies in all, a plan and a write for each of the three days, used in the order they
    // are queued.
    for (auto& r : one_page_day(slug)) replies.push_back(r);
  }
  backend_.script_route("/v1/notes", replies);
  test::LogCapture log;
  const auto outcome = cmd_wiki_ingest_now(deps_);
  ASSERT_TRUE(outcome.ok()) << outcome.error_text();
  EXPECT_EQ(*outcome, "processed 3 days");
  EXPECT_EQ(planned_days(), (std::vector<std::string>{"2025-12-05", "2025-12-04", "2025-12-03"}));
  EXPECT_TRUE(log.contains("INFO merlisk::ipc: wiki ingest date=2025-12-05 msg=updated 1 pages"));
  std::size_t infos = 0;
  for (const auto& line : log.lines()) infos += line.starts_with("INFO merlisk::ipc: wiki ingest ");
  EXPECT_EQ(infos, 3u);
  EXPECT_EQ(updates(), 3);
  // Six model calls went out on the one token fetched by a single refresh.
  EXPECT_EQ(service_.token_requests("refresh_token").size(), 1u) << "the token is cached";
  EXPECT_EQ(*cmd_wiki_ingest_now(deps_), "up to date");
}

TEST_F(WikiRuns, AFailedDayIsLoggedWithOnlyTheStartOfALongAnswer) {
  sign_in();
  dictate(1, 100);
  const std::string body(2000, 'x');
  backend_.script_route("/v1/notes", {test::Reply{500, {}, body, "text/plain"}});
  test::LogCapture log;
  // The caller gets the whole 2000-character answer, while the log line checked below is cut short
  // and ends in an ellipsis.
  EXPECT_EQ(cmd_wiki_ingest_now(deps_).error_text(),
            "2025-12-05: wiki API 500 Internal Server Error: " + body);
  std::vector<std::string> warns;
  for (const auto& line : log.lines()) {
    if (line.starts_with("WARN ")) warns.push_back(line);
  }
  ASSERT_EQ(warns.size(), 1u);
  const std::string logged = warns[0];
  EXPECT_TRUE(
      logged.starts_with("WARN merlisk::ipc: wiki ingest failed date=2025-12-05 e=wiki API 500"));
  EXPECT_EQ(logged.find(body), std::string::npos);
  EXPECT_TRUE(logged.ends_with("\u2026")) << logged;
}

TEST_F(WikiRuns, OnDemandStopsAtTheFirstFailingDay) {
  sign_in();
  for (int d : {1, 2, 3}) dictate(d, 100);
  std::vector<test::Reply> replies = one_page_day("a");
  replies.push_back(FakeBackend::chat_reply("{}"));
  // The second day's write answers with an empty page list, which counts as a failure of that day
  // and not as a day without news.
  replies.push_back(FakeBackend::chat_reply(R"({"pages":[]})"));
  backend_.script_route("/v1/notes", replies);
  test::LogCapture log;
  EXPECT_EQ(cmd_wiki_ingest_now(deps_).error_text(), "2025-12-04: wiki write returned no pages");
  std::size_t warns = 0;
  for (const auto& line : log.lines()) warns += line.starts_with("WARN ");
  EXPECT_EQ(warns, 1u);
  EXPECT_TRUE(log.contains(
      "WARN merlisk::ipc: wiki ingest failed date=2025-12-04 e=wiki write returned no pages"));
  EXPECT_EQ(updates(), 1);
  // The day finished before the failure keeps its mark, so the next run would begin at 2025-12-04.
  EXPECT_EQ(load_wiki_state(wiki()).processed_dates, std::vector<std::string>{"2025-12-05"});
  // Two attempted days at two calls each.
  EXPECT_EQ(backend_.requests_to("/v1/notes").size(), 4u) << "the third day is not attempted";
}

TEST_F(WikiRuns, ARunWhileAnotherHoldsTheLockWritesNothing) {
  sign_in();
  dictate(1, 100);
  {
    std::lock_guard held(wiki_ingest_lock());
    EXPECT_EQ(cmd_wiki_ingest_now(deps_).error_text(), kIngestBusy);
    // The same text arrives in two ways: the on-demand run returns it as an error, the daily run
    // as an ordinary outcome.
    EXPECT_EQ(*wiki_ingest(deps_), kIngestBusy);
  }
  EXPECT_FALSE(fs::exists(wiki()));
  EXPECT_EQ(token_requests(), 0u);
  EXPECT_EQ(updates(), 0);
  // Released on every way out: the next run goes ahead.
  backend_.script_route("/v1/notes", one_page_day("a"));
  EXPECT_EQ(*cmd_wiki_ingest_now(deps_), "processed 1 day");
  EXPECT_EQ(*cmd_wiki_ingest_now(deps_), "up to date");
}

// Sixty pending days against a backend that fails every fifth model call: each run
// stops at its failing day and the next run picks it up again, until every day is in
// the wiki exactly once and nothing a finished day wrote is lost.
TEST_F(WikiRuns, OnDemandRunsCatchUpSixtyDaysThroughABackendFailingEveryFifthCall) {
  sign_in();
  constexpr int kDays = 60;
  for (int d = 1; d <= kDays; ++d) dictate(d, 100);
  // One answer serves as plan and as write: the plan ignores "pages", the write the rest.
  const std::string answer =
      json{{"read_slugs", {"journal"}},
           {"pages", {{{"slug", "journal"}, {"title", "Journal"}, {"body", "b"}}}}}
          .dump();
  std::vector<test::Reply> replies;
  // More replies than needed. Two days take four good calls and the fifth fails, so 60 days end at
  // call 149, with 29 failures and 120 good answers.
  for (int call = 1; call <= 400; ++call) {
    replies.push_back(call % 5 == 0 ? test::Reply{500, {}, "down", "text/plain"}
                                    : FakeBackend::chat_reply(answer));
  }
  backend_.script_route("/v1/notes", replies);

  int runs = 0;
  int failed_runs = 0;
  for (;;) {
    // Bounds the loop, so a day that never gets finished fails the test instead of hanging it. The
    // expected count is 31: 29 failed runs, one that finishes the rest and one that is up to date.
    ASSERT_LT(runs, 100) << "the runs never caught up";
    ++runs;
    const auto outcome = cmd_wiki_ingest_now(deps_);
    if (outcome.ok() && *outcome == kUpToDate) break;
    if (!outcome.ok()) {
      ++failed_runs;
      EXPECT_NE(outcome.error_text().find(": wiki API 500 Internal Server Error: down"),
                std::string::npos)
          << outcome.error_text();
    }
  }

  std::vector<std::string> expected;
  for (int d = kDays; d >= 1; --d) {
    // Oldest first, from 2025-10-07 for d = 60 to 2025-12-05 for d = 1, because the stored list is
    // sorted although the days were processed newest first.
    expected.push_back(*calendar::local_date(kNow - d * kDayMs));
  }
  EXPECT_EQ(load_wiki_state(wiki()).processed_dates, expected);
  const auto pages = list_wiki_pages(wiki());
  ASSERT_EQ(pages.size(), 1u);
  // All the days write the same page, so its sources must grow by one with each day instead of
  // being replaced.
  EXPECT_EQ(pages[0].sources.size(), static_cast<std::size_t>(kDays)) << "a day's source was lost";
  EXPECT_EQ(updates(), kDays);
  const std::size_t calls = backend_.requests_to("/v1/notes").size();
  EXPECT_EQ(failed_runs, static_cast<int>(calls / 5));
  // The failures fall on plan calls, so no good plan is thrown away and the good calls come to
  // exactly two per day.
  EXPECT_EQ(calls - calls / 5, 2u * kDays) << "a finished day was asked for again";
}

}  // namespace
}  // namespace quorbel::wiki
