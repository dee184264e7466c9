/*
 * Checks which window titles count as a meeting, then drives the detector over a fake title list,
 * clock and desktop. Most tests call the poll directly, one call per poll, and carry one detector
 * state between calls, so a result depends on the whole sequence of titles shown. The outcome is
 * read from the events broadcast through the fake desktop and from the suggestion and active
 * recording in the app state. The last two tests run the detector's loop on its own thread, where
 * the fake clock decides when a poll happens.
 */
#include "detector/meeting_detector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform/desktop_events.h"
#include "fake_platform/fake_platform.h"
#include "records/settings.h"
#include "state/app_state.h"
#include "test_env/test_folder.h"
#include "test_env/wait_until.h"

namespace quorbel::detector {
namespace {

using std::chrono::milliseconds;

// The detector over the fakes, its events sent through the fake desktop; each time it
// brings the main window forward `history_opened` counts one.
DetectorDeps deps_over(platform::FakePlatform& fake, std::shared_ptr<state::AppState> state,
                       int* history_opened = nullptr) {
  // The callback keeps the raw `history_opened` pointer, so the counter must outlive the deps;
  // null means the calls are not counted.
  return DetectorDeps{fake.window_titles, fake.clock, std::move(state),
                      test::desktop_events(fake.desktop), [history_opened] {
                        if (history_opened) ++*history_opened;
                      }};
}

// Letter case does not matter, but a service's name alone is not enough: "Zoom" and "Chat |
// Microsoft Teams" fail, while "Zoom Webinar" and "Planning meeting | Microsoft Teams" pass.
// "Meetup - Chromium" and "meeting notes.txt - Editor" guard against matching just the start of a
// word or the word "meeting" by itself.
TEST(MeetingTitle, RecognisesTheVideoCallWindows) {
  struct Case {
    const char* title;
    bool meeting;
  };
  const Case cases[] = {
      {"Zoom Meeting", true},
      {"ZOOM MEETING", true},
      {"Zoom Webinar", true},
      {"Meet - abc-defg-hij - Chromium", true},
      {"MEET - abc-defg-hij", true},
      {"Inbox | Meet - abc-defg-hij", true},
      {"Weekly sync - Google Meet", true},
      {"Call with Ana | Microsoft Teams", true},
      {"Planning meeting | Microsoft Teams", true},
      {"Webex Meeting", true},
      {"Microsoft Teams", false},
      {"Chat | Microsoft Teams", false},
      {"Zoom", false},
      {"Meetup - Chromium", false},
      {"meeting notes.txt - Editor", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(is_meeting_title(c.title), c.meeting);
  }
}

class DetectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder comes first because the state's settings path lies in it, and the deps come last
    // because they share the state; that is why `deps_` is an optional filled here.
    folder_ = test::fresh_test_folder("detector_");
    state_ = state::AppState::create(folder_ / "settings.json");
    deps_.emplace(deps_over(fake_, state_, &history_opened_));
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void set_auto_record(bool on) {
    Settings s = default_settings();
    s.auto_record_meetings = on;
    // The file changes after the state was created, so these tests rely on the poll going by what
    // is on disk. A failed assertion here leaves only this helper, not the calling test.
    ASSERT_TRUE(save_settings(state_->settings_path, s).ok());
  }
  void break_settings() { std::ofstream(state_->settings_path, std::ios::trunc) << "{ not json"; }
  void show(std::vector<std::string> titles) { fake_.window_titles.set_titles(std::move(titles)); }
  void polls(int n) {
    for (int i = 0; i < n; ++i) detector_poll(*deps_, st_);
  }
  std::shared_ptr<state::MeetingHandle> start_recording() {
    // The test keeps its own share of the handle, so it can still ask whether a stop was requested
    // after the detector has cleared the active meeting.
    auto handle = std::make_shared<state::MeetingHandle>();
    *state_->active_meeting.lock() = handle;
    return handle;
  }
  bool recording() { return state_->active_meeting.lock()->has_value(); }
  // Copies the value out while the temporary lock is held, so the caller compares a snapshot.
  std::optional<std::string> suggestion() { return *state_->meeting_suggestion.lock(); }

  // The payloads of one event, in order.
  std::vector<std::string> sent(const std::string& event) const {
    std::vector<std::string> out;
    for (const auto& b : fake_.desktop.broadcasts()) {
      if (b.event == event) out.push_back(b.payload);
    }
    return out;
  }

  platform::FakePlatform fake_;
  std::filesystem::path folder_;
  std::shared_ptr<state::AppState> state_;
  int history_opened_ = 0;
  std::optional<DetectorDeps> deps_;
  DetectorState st_;
};

TEST_F(DetectorTest, SuggestsAMeetingWindowOnceWhileItStays) {
  set_auto_record(false);
  show({"Editor", "Zoom Meeting", "Webex Meeting"});
  polls(3);
  // Only the first meeting window in z-order counts.
  EXPECT_EQ(sent("meeting-detected"), std::vector<std::string>{R"("Zoom Meeting")"});
  EXPECT_EQ(suggestion(), "Zoom Meeting");
  EXPECT_EQ(history_opened_, 1);
}

// What counts is "meet" within the title: "Zoom Meeting" has it and is held back while auto-record
// is on, "Zoom Webinar" lacks it and is suggested under every setting tried. Settings that cannot
// be read act as auto-record on.
TEST_F(DetectorTest, AutoRecordDecidesOnlyForTitlesWithMeet) {
  struct Case {
    const char* title;
    enum { Off, On, Unreadable } settings;
    bool suggested;
  };
  const Case cases[] = {
      {"Zoom Meeting", Case::Off, true},
      {"Zoom Meeting", Case::On, false},
      {"Meet - abc-defg-hij - Chromium", Case::Off, true},
      {"Meet - abc-defg-hij - Chromium", Case::On, false},
      {"Meet - abc-defg-hij - Chromium", Case::Unreadable, false},
      {"Zoom Webinar", Case::On, true},
      {"Zoom Webinar", Case::Unreadable, true},
      {"Call with Ana | Microsoft Teams", Case::On, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " settings " + std::to_string(c.settings));
    // A new fake for each case starts the broadcasts at zero; the settings file is shared, so each
    // case overwrites it before its first poll.
    platform::FakePlatform fake;
    auto state = state::AppState::create(folder_ / "settings.json");
    if (c.settings == Case::Unreadable) {
      std::ofstream(state->settings_path, std::ios::trunc) << "{ not json";
    } else {
      Settings s = default_settings();
      s.auto_record_meetings = c.settings == Case::On;
      ASSERT_TRUE(save_settings(state->settings_path, s).ok());
    }
    fake.window_titles.set_titles({c.title});
    DetectorState st;
    const DetectorDeps deps = deps_over(fake, state);
    for (int i = 0; i < 3; ++i) detector_poll(deps, st);
    const auto broadcasts = fake.desktop.broadcasts();
    // Counts events of every name, so an unsuggested case must send nothing at all.
    EXPECT_EQ(broadcasts.size(), c.suggested ? 1u : 0u);
    EXPECT_EQ(state->meeting_suggestion.lock()->has_value(), c.suggested);
  }
}

TEST_F(DetectorTest, DefaultSettingsRecordByThemselvesSoMeetIsNotSuggested) {
  show({"Zoom Meeting"});  // no settings.json: auto-record is on by default
  polls(2);
  EXPECT_TRUE(sent("meeting-detected").empty());
}

TEST_F(DetectorTest, ADismissedSuggestionReturnsOnlyAfterTheWindowWasGone) {
  set_auto_record(false);
  show({"Zoom Meeting"});
  polls(1);
  // Dismissing clears the suggestion but not the detector's memory of the window, so the next
  // three polls stay silent; one poll without the window is enough to forget it.
  state::cmd_dismiss_meeting_suggestion(*state_);
  polls(3);
  EXPECT_EQ(sent("meeting-detected").size(), 1u);
  EXPECT_EQ(suggestion(), std::nullopt);

  show({});
  polls(1);
  show({"Zoom Meeting"});
  polls(1);
  EXPECT_EQ(sent("meeting-detected").size(), 2u);
  EXPECT_EQ(suggestion(), "Zoom Meeting");
}

TEST_F(DetectorTest, ASuggestionStaysWhenTheWindowGoes) {
  set_auto_record(false);
  show({"Zoom Webinar"});
  polls(1);
  show({});
  polls(2);
  EXPECT_EQ(suggestion(), "Zoom Webinar");
}

TEST_F(DetectorTest, StopsTheRecordingInTheSixthPollWithoutItsWindow) {
  auto handle = start_recording();
  show({"Zoom Meeting"});
  polls(1);
  show({});
  polls(5);
  EXPECT_TRUE(recording());
  EXPECT_FALSE(handle->stop_requested());
  EXPECT_TRUE(sent("meeting-status").empty());

  polls(1);
  EXPECT_FALSE(recording());
  EXPECT_TRUE(handle->stop_requested());
  EXPECT_EQ(sent("meeting-status"),
            std::vector<std::string>{R"("meeting ended — finishing up and writing notes")"});
  // The state is back to a fresh one, so no count of missed polls carries over to a later
  // recording.
  EXPECT_EQ(st_, DetectorState{});
}

// Nine polls miss the window in total, but as runs of four and five; only the sixth miss in a row
// stops the recording.
TEST_F(DetectorTest, AWindowBackWithinFivePollsRestartsTheCount) {
  auto handle = start_recording();
  show({"Zoom Meeting"});
  polls(1);
  show({});
  polls(4);
  show({"Zoom Meeting"});
  polls(1);
  show({});
  polls(5);
  EXPECT_TRUE(recording());
  EXPECT_FALSE(handle->stop_requested());
  polls(1);
  EXPECT_TRUE(handle->stop_requested());
}

// Six failed listings in a row stop the recording just as six empty lists do.
TEST_F(DetectorTest, ListingFailuresCountAsNoWindow) {
  auto handle = start_recording();
  show({"Zoom Meeting"});
  polls(1);
  fake_.window_titles.fail_lists("no desktop");
  polls(6);
  EXPECT_TRUE(handle->stop_requested());
}

TEST_F(DetectorTest, ARecordingWithoutAMeetingWindowIsNeverStopped) {
  auto handle = start_recording();
  show({"Editor"});
  // Far more than six polls: the count of misses matters only once a meeting window has been seen
  // during the recording.
  polls(20);
  EXPECT_TRUE(recording());
  EXPECT_FALSE(handle->stop_requested());
}

TEST_F(DetectorTest, AMeetingWindowDuringARecordingIsNotSuggested) {
  // With auto-record off and a title it does not affect, the running recording is the only thing
  // left to hold the suggestion back.
  set_auto_record(false);
  start_recording();
  show({"Zoom Webinar"});
  polls(3);
  EXPECT_TRUE(sent("meeting-detected").empty());
  EXPECT_EQ(suggestion(), std::nullopt);
}

// The stop is requested right after the clock moves: a sleep whose time has come still
// ends as completed, so the thread polls once and then returns at its next sleep.
TEST_F(DetectorTest, ThreadPollsFirstEightSecondsAfterItStartsAndEndsOnStop) {
  set_auto_record(false);
  show({"Zoom Webinar"});
  struct Run {
    milliseconds advance;
    std::size_t detected;
  };
  // At 7999 ms the first sleep is one millisecond short, so the stop ends it before any poll; at
  // 8000 ms it completes and one poll runs.
  for (const Run run : {Run{milliseconds(7999), 0}, Run{milliseconds(8000), 1}}) {
    SCOPED_TRACE(run.advance.count());
    platform::FakePlatform fake;
    fake.window_titles.set_titles({"Zoom Webinar"});
    // Declared after `fake`, so on an early return the thread is stopped and joined before the
    // fakes it uses are destroyed.
    std::jthread thread([deps = deps_over(fake, state_)](std::stop_token stop) {
      meeting_window_detector(deps, stop);
    });
    // The thread must already be asleep when the clock moves, or its sleep could begin after the
    // advance and never come due.
    ASSERT_TRUE(test::wait_for_sleepers(fake.clock, 1));
    fake.clock.advance(run.advance);
    thread.request_stop();
    thread.join();
    EXPECT_EQ(fake.desktop.broadcasts().size(), run.detected);
  }
}

// Each poll asks for the titles once (one round trip at most on the desktop), whether or
// not a meeting window is there, and nothing asks between polls.
TEST_F(DetectorTest, EachPollAsksForTheTitlesOnce) {
  platform::FakePlatform fake;
  std::jthread thread([deps = deps_over(fake, state_)](std::stop_token stop) {
    meeting_window_detector(deps, stop);
  });
  const std::vector<std::vector<std::string>> shown = {{}, {"Zoom Meeting", "Editor"}, {}};
  for (std::size_t poll = 1; poll <= shown.size(); ++poll) {
    SCOPED_TRACE(poll);
    fake.window_titles.set_titles(shown[poll - 1]);
    ASSERT_TRUE(test::wait_for_sleepers(fake.clock, 1));
    // Once the thread sleeps again the previous poll is over and the count has settled: in the
    // second round it must be exactly 1 before the clock moves, then reach 2.
    EXPECT_EQ(fake.window_titles.lists(), poll - 1) << "titles asked for between polls";
    fake.clock.advance(kPollInterval);
    ASSERT_TRUE(
        test::wait_until([&] { return fake.window_titles.lists() >= poll; }, "the poll's titles"));
  }
  // Lets the third poll finish, so the exact count below would also show an extra request made
  // late in it or on the way out.
  ASSERT_TRUE(test::wait_for_sleepers(fake.clock, 1));
  thread.request_stop();
  thread.join();
  EXPECT_EQ(fake.window_titles.lists(), shown.size());
}

}  // namespace
}  // namespace quorbel::detector
