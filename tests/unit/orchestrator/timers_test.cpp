/*
 * Drives the recording tick and the grace timer on real threads against a fake clock, so no test
 * waits for real time to pass. The pattern is to wait until the thread sleeps on the clock,
 * advance it, then receive what the thread sent through a channel. Advancing before the thread
 * sleeps would let it start its sleep from the later time and miss the wake-up. A recording thread
 * is ended by clearing the capture's active flag and advancing once more, then joining.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fake_platform/fake_clock.h"
#include "framework/page_events.h"
#include "orchestrator/grace_timer.h"
#include "orchestrator/recording_tick.h"
#include "support/channel.h"
#include "test_env/page_event_log.h"
#include "test_env/wait_until.h"

namespace quorbel::orchestrator {
namespace {

using std::chrono::milliseconds;

// The level is shared as the bit pattern of a float in an atomic integer, so a test can change it
// while the loop runs.
void set_level(audio::CaptureShared& c, float level) {
  c.level_bits.store(std::bit_cast<std::uint32_t>(level));
}

TEST(RecordingTickPayload, HasLevelAndElapsedOnly) {
  struct Case {
    float level;
    std::uint64_t elapsed;
    const char* json;
  };
  // NaN and infinity have no form in JSON, so both are written as level 0. The 0.1f row also shows
  // that the float is printed in its short form, not as the longer decimal it becomes when widened
  // to double.
  const Case cases[] = {
      {0.0f, 33, R"({"level":0,"elapsed_ms":33})"},
      {0.5f, 66, R"({"level":0.5,"elapsed_ms":66})"},
      {0.1f, 1000, R"({"level":0.1,"elapsed_ms":1000})"},
      {1.0f, 0, R"({"level":1,"elapsed_ms":0})"},
      {std::numeric_limits<float>::quiet_NaN(), 99, R"({"level":0,"elapsed_ms":99})"},
      {std::numeric_limits<float>::infinity(), 99, R"({"level":0,"elapsed_ms":99})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(recording_tick_payload(c.level, c.elapsed), c.json);
  }
}

// Each tick is handed over through a channel, so the test sees it as it happens; the
// loop has sent it only after its sleep ended, so waiting for a sleeper afterwards
// means the loop is in its next sleep.
TEST(RecordingTick, TicksCarryLevelAndElapsedAndStopAfterTheFlagClears) {
  platform::FakeClock clock;
  audio::CaptureShared capture;
  auto ticks = make_channel<std::string>();
  clock.advance(milliseconds(5000));  // the steady clock's origin plays no part
  const auto started = clock.steady_now();
  clock.advance(milliseconds(2));  // the capture took a moment to start
  std::thread tick([&] {
    recording_tick_loop(clock, started, capture, [&](std::string p) { ticks->send(std::move(p)); });
  });

  // Set while no tick can have been sent yet, as the clock has not moved since the thread began;
  // the first tick reads it after its sleep.
  set_level(capture, 0.25f);
  ASSERT_TRUE(test::wait_for_sleepers(clock, 1));
  // One millisecond short of the 33 ms interval, so the loop must still be asleep.
  clock.advance(milliseconds(32));
  EXPECT_TRUE(ticks->try_recv() == std::nullopt);
  clock.advance(milliseconds(1));
  // 2 ms before the loop began plus 33 ms of sleep give 35: elapsed time counts from the start
  // passed in, not from the loop's own beginning.
  EXPECT_EQ(ticks->recv(), R"({"level":0.25,"elapsed_ms":35})");

  set_level(capture, 0.5f);
  ASSERT_TRUE(test::wait_for_sleepers(clock, 1));
  clock.advance(milliseconds(40));  // a late wake-up: the time is measured, not counted
  // 35 + 40 = 75. Counting intervals would have given 68.
  EXPECT_EQ(ticks->recv(), R"({"level":0.5,"elapsed_ms":75})");

  // Cleared while the loop sleeps: one last tick follows, then the loop ends.
  ASSERT_TRUE(test::wait_for_sleepers(clock, 1));
  capture.active.store(false);
  // An unusable level in the last tick must come out as 0, and the time as 75 + 33 = 108.
  set_level(capture, std::numeric_limits<float>::quiet_NaN());
  clock.advance(milliseconds(33));
  EXPECT_EQ(ticks->recv(), R"({"level":0,"elapsed_ms":108})");
  tick.join();
  EXPECT_TRUE(ticks->try_recv() == std::nullopt);
}

TEST(RecordingTick, ACaptureAlreadyStoppedSendsNothing) {
  platform::FakeClock clock;
  audio::CaptureShared capture;
  capture.active.store(false);
  int sent = 0;
  // Runs on the test's own thread: the flag is checked before the first sleep, otherwise this call
  // would wait forever on a clock that nobody advances.
  recording_tick_loop(clock, clock.steady_now(), capture, [&](std::string) { ++sent; });
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(RecordingTick, ThreadEmitsToEveryWindow) {
  platform::FakeClock clock;
  test::PageEventLog sent;
  const PageEvents events = sent.events();
  auto capture = std::make_shared<audio::CaptureShared>();
  set_level(*capture, 0.125f);
  // std::thread copies its arguments, so the clock and the events are passed by reference wrapper
  // and must live until the join. The capture is shared by pointer.
  std::thread tick(recording_tick_thread, std::ref(clock), std::cref(events), clock.steady_now(),
                   capture, make_channel<DictationEvent>());
  ASSERT_TRUE(test::wait_for_sleepers(clock, 1));
  capture->active.store(false);
  clock.advance(milliseconds(33));
  tick.join();
  EXPECT_EQ(sent.sent(), (std::vector<test::PageEventLog::Sent>{
                             {"recording-tick", R"({"level":0.125,"elapsed_ms":33})"}}));
}

// The tick reports the limit once, at its first tick past it; the ticks go on until the
// capture stops.
TEST(RecordingTick, ReportsTheLengthLimitOnceAtTheFirstTickPastIt) {
  platform::FakeClock clock;
  audio::CaptureShared capture;
  auto ticks = make_channel<std::string>();
  auto limits = make_channel<int>();
  const auto started = clock.steady_now();
  std::thread tick([&] {
    recording_tick_loop(
        clock, started, capture, [&](std::string p) { ticks->send(std::move(p)); },
        milliseconds(100), [&] { limits->send(1); });
  });
  ASSERT_TRUE(test::wait_for_sleepers(clock, 1));
  // A single late wake-up, still below the limit of 100 ms.
  clock.advance(milliseconds(66));
  EXPECT_EQ(ticks->recv(), R"({"level":0,"elapsed_ms":66})");
  // Once the loop sleeps again, its whole previous pass is over, so an empty limits channel proves
  // that no report was made rather than that it is still to come.
  ASSERT_TRUE(test::wait_for_sleepers(clock, 1));
  EXPECT_TRUE(limits->try_recv() == std::nullopt);  // the tick before the limit said nothing
  // Brings the elapsed time to exactly 100, which already counts as having reached the limit.
  clock.advance(milliseconds(34));
  EXPECT_EQ(ticks->recv(), R"({"level":0,"elapsed_ms":100})");
  EXPECT_EQ(limits->recv(), 1);
  ASSERT_TRUE(test::wait_for_sleepers(clock, 1));
  capture.active.store(false);
  clock.advance(milliseconds(33));
  EXPECT_EQ(ticks->recv(), R"({"level":0,"elapsed_ms":133})");
  tick.join();
  EXPECT_TRUE(limits->try_recv() == std::nullopt);  // once only
}

TEST(RecordingTick, TheThreadSendsTheLimitEventOnTheOrchestratorsChannel) {
  platform::FakeClock clock;
  test::PageEventLog sent;
  const PageEvents events = sent.events();
  auto capture = std::make_shared<audio::CaptureShared>();
  auto channel = make_channel<DictationEvent>();
  std::thread tick(recording_tick_thread, std::ref(clock), std::cref(events), clock.steady_now(),
                   capture, channel);
  ASSERT_TRUE(test::wait_for_sleepers(clock, 1));
  // One jump over the whole limit, so the first tick is the one that reports it.
  clock.advance(kDictationLimit);
  EXPECT_EQ(channel->recv(), DictationEvent::RecordingLimitReached);
  // The report does not end the thread; it sleeps again and stops when the flag is cleared.
  ASSERT_TRUE(test::wait_for_sleepers(clock, 1));
  capture->active.store(false);
  clock.advance(kTickInterval);
  tick.join();
  EXPECT_EQ(kDictationLimit, std::chrono::minutes(13));
}

TEST(GraceTimer, FiresTwoHundredMillisecondsAfterThePressEvenAfterAQuickTap) {
  platform::FakeClock clock;
  auto channel = make_channel<DictationEvent>();
  std::thread timer(grace_timer_thread, channel, std::ref(clock));
  ASSERT_TRUE(test::wait_for_sleepers(clock, 1));
  clock.advance(milliseconds(50));
  channel->send(DictationEvent::CtrlWinRelease);  // the tap ends; the timer is not cancelled
  // 199 ms after the press: the release is the sole event in the channel.
  clock.advance(milliseconds(149));
  EXPECT_EQ(channel->recv(), DictationEvent::CtrlWinRelease);
  EXPECT_TRUE(channel->try_recv() == std::nullopt);
  clock.advance(milliseconds(1));
  // Joining first makes sure the send has happened, so try_recv cannot look too early.
  timer.join();
  EXPECT_EQ(channel->try_recv(), DictationEvent::GraceTimerExpired);
}

// The timer still sleeps its full 200 ms and then finishes normally; the join would hang or the
// process would end if the refused send were not tolerated.
TEST(GraceTimer, AClosedChannelIsIgnored) {
  platform::FakeClock clock;
  auto channel = make_channel<DictationEvent>();
  channel->close();
  std::thread timer(grace_timer_thread, channel, std::ref(clock));
  ASSERT_TRUE(test::wait_for_sleepers(clock, 1));
  clock.advance(milliseconds(200));
  timer.join();
  EXPECT_TRUE(channel->try_recv() == std::nullopt);
}

}  // namespace
}  // namespace quorbel::orchestrator
