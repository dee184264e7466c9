// The daily coach run: its gates (a point of today, 300 words today), its timing on the
// manual clock, what a successful run leaves and tells, and what a local day counts.
#include "language/daily_coach.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <thread>

#include "auth/access_token.h"
#include "coach_fixture.h"
#include "language/coach_history.h"
#include "language/language_coach.h"
#include "log_capture/log_capture.h"
#include "support/local_calendar.h"
#include "test_env/page_event_log.h"
#include "test_env/scoped_env.h"
#include "test_env/wait_until.h"

namespace quorbel::language {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kModelAnalysis;
using testing::SignedInCoach;
using testing::words_text;

// 2025-12-06 00:00:00 UTC: the day of the fake clock's default time (05:46:40).
constexpr std::int64_t kMidnight = 1'764'979'200'000;

class DailyCoach : public SignedInCoach {
 protected:
  // The base class goes first, because the backend must be ready before a reply is set on it.
  void SetUp() override {
    SignedInCoach::SetUp();
    backend_.set_route_reply("/v1/coach", test::FakeBackend::chat_reply(kModelAnalysis));
  }

  int coach_updated() const { return static_cast<int>(pages_.payloads_of("coach-updated").size()); }

  // Makes local days equal UTC days, so kMidnight is the real start of the day. With the machine's
  // own zone, entries near it could fall on another date.
  test::ScopedTimeZone zone_{"UTC0"};
  test::PageEventLog pages_;
  // Must stay below pages_, since members are initialised in order and this one calls
  // pages_.events(). It also dereferences state_ during construction, so the base constructor has
  // to create the state; SetUp would be too late.
  const DailyCoachDeps deps_{*state_, fake_.clock, client_, pages_.events()};
};

// The "daily coach check" lines logged so far.
std::vector<std::string> checks(const test::LogCapture& capture) {
  std::vector<std::string> lines;
  for (const std::string& line : capture.lines()) {
    if (line.find("merlisk: daily coach check") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// Polls in real time, because the work happens on another thread and moving the fake clock does
// not wait for it. The limit turns a check that never comes into a failure instead of a hang.
bool wait_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + test::deadline(10s);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Only 200 + 150 = 350 words count for today: the first entry is one millisecond before midnight
// and the one of 500 words failed.
TEST_F(DailyCoach, RunsFiveMinutesAfterTheStartThenAnHourAfterEachCheck) {
  sign_in();
  add(kMidnight - 1, words_text(100), 100);  // yesterday
  add(kMidnight + 3'600'000, words_text(200), 200);
  add(kMidnight + 7'200'000, words_text(500), 500, "timed out");  // failed: never counts
  add(kMidnight + 10'800'000, words_text(150), 150);
  test::LogCapture capture;

  std::jthread thread([this](std::stop_token stop) { daily_coach_check_thread(deps_, stop); });
  // The thread must already be asleep before the clock moves. If it began its wait after the
  // advance, it would count from the later time and the first check would come too late.
  ASSERT_TRUE(test::wait_for_sleepers(fake_.clock, 1));
  fake_.clock.advance(299s);
  EXPECT_EQ(fake_.clock.sleepers(), 1u) << "still asleep one second before the first check";
  EXPECT_TRUE(checks(capture).empty());

  fake_.clock.advance(1s);
  ASSERT_TRUE(wait_until([&] { return !checks(capture).empty(); }));
  EXPECT_EQ(
      checks(capture),
      std::vector<std::string>{"DEBUG merlisk: daily coach check msg=analysed (350 words today)"});
  // The log line carries the outcome, so once it is there the request and the page event have
  // happened and can be counted without a further wait.
  EXPECT_EQ(coach_requests(), 1u);
  EXPECT_EQ(coach_updated(), 1);
  EXPECT_EQ(pages_.sent().back().payload, "\"\"");
  EXPECT_TRUE(
      capture.contains("INFO merlisk::ipc: automatic daily coach analysis score=63 words=350"));
  auto points = cmd_get_coach_history(*state_);
  ASSERT_TRUE(points.ok());
  ASSERT_EQ(points->size(), 1u);
  EXPECT_EQ((*points)[0].date_str, "2025-12-06");

  // The run has ended once the thread sleeps again; the next check is an hour later.
  ASSERT_TRUE(test::wait_for_sleepers(fake_.clock, 1));
  fake_.clock.advance(3'599s);
  EXPECT_EQ(fake_.clock.sleepers(), 1u);
  EXPECT_EQ(checks(capture).size(), 1u);
  fake_.clock.advance(1s);
  ASSERT_TRUE(wait_until([&] { return checks(capture).size() == 2; }));
  EXPECT_EQ(checks(capture)[1], "DEBUG merlisk: daily coach check msg=already analysed today");
  EXPECT_EQ(coach_requests(), 1u);
  EXPECT_EQ(coach_updated(), 1);

  // Waits until the check is over, so that the stop meets the hour's sleep. If that sleep ignored
  // the stop, join() would block, as nobody moves the clock any more.
  ASSERT_TRUE(test::wait_for_sleepers(fake_.clock, 1));
  thread.request_stop();
  thread.join();  // a stop ends the hour's wait at once
}

// The limit is inclusive. The first try has 299 words, and the failed entry's 40 do not help; one
// more word makes 300 and lets the run start. The last call is stopped by the point that the
// second one wrote. A skipped run is a success with a text, not an error.
TEST_F(DailyCoach, GatesOnTodaysWordsAndTodaysPoint) {
  sign_in();
  add(kMidnight + 1'000, words_text(299), 299);
  add(kMidnight + 2'000, words_text(40), 40, "rate limited");
  auto outcome = daily_coach_analysis(deps_);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, "only 299 words today — skipping");
  EXPECT_EQ(coach_requests(), 0u);

  // An empty list holds no point of today.
  fs::create_directories(data(""));
  std::ofstream(data("coach_history.json")) << "[]";
  add(kMidnight + 3'000, "one", 1);  // one-word entries count towards the day
  outcome = daily_coach_analysis(deps_);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, "analysed (300 words today)");
  EXPECT_EQ(coach_requests(), 1u);

  outcome = daily_coach_analysis(deps_);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, "already analysed today");
  EXPECT_EQ(coach_requests(), 1u);
}

// The manual command and the daily run share one history, so a point from either closes the day.
// With 400 words, the word gate would have let this run through.
TEST_F(DailyCoach, AManualAnalysisEarlierTodayEndsTheDailyRun) {
  sign_in();
  add(kMidnight + 1'000, words_text(400), 400);
  ASSERT_TRUE(cmd_analyze_language(*state_, fake_.clock, client_).ok());
  EXPECT_EQ(coach_updated(), 0) << "the manual command tells nobody";
  fake_.clock.advance(5min);
  auto outcome = daily_coach_analysis(deps_);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, "already analysed today");
  EXPECT_EQ(coach_requests(), 1u);
}

// The words are enough, so the failure comes from the missing sign-in. No point is left behind,
// which keeps today open for a later check.
TEST_F(DailyCoach, SignedOutFailsWithTheSignInTextAndWritesNothing) {
  add(kMidnight + 1'000, words_text(400), 400);
  auto outcome = daily_coach_analysis(deps_);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error_text(), auth::kSignInHint);
  EXPECT_EQ(coach_requests(), 0u);
  EXPECT_FALSE(fs::exists(data("coach_history.json")));
  EXPECT_EQ(coach_updated(), 0);
}

}  // namespace
}  // namespace quorbel::language
