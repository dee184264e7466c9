// The orchestrator's handling of each event on the fake platform, one event at a time on
// the test's thread: what every action starts, shows, emits and hands to the worker, and
// what the log says. The helper threads are not started; the test records them and runs
// a body itself where its wiring matters.
#include "orchestrator/orchestrator_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform/fake_platform.h"
#include "fake_platform/forwarding_desktop.h"
#include "framework/app_handle.h"
#include "framework/package_info.h"
#include "log_capture/log_capture.h"
#include "orchestrator/recording_tick.h"
#include "records/settings.h"
#include "support/channel.h"
#include "support/task_pool.h"
#include "test_env/test_folder.h"
#include "test_env/wait_until.h"
#include "windows/windows.h"

namespace quorbel::orchestrator {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Broadcast = platform::FakeDesktop::Broadcast;

// What the worker was given for one dictation: samples already converted to 16 kHz mono, and the
// length measured by the clock.
struct WorkerCall {
  std::vector<std::int16_t> samples;
  std::uint64_t duration_ms;
};

// The orchestrator's dependencies over the fake platform, with the program's indicator.
OrchestratorDeps deps_over(const AppHandle& app, platform::FakePlatform& fake,
                           fs::path settings_path) {
  // The values are matched to the fields of OrchestratorDeps by position, so their order has to
  // follow that struct. Both indicator callbacks hold their own copy of the app handle and do not
  // depend on the caller's variable.
  return {fake.audio_input,
          fake.audio_output,
          fake.clock,
          std::move(settings_path),
          app.events(),
          [app] { (void)windows::show_indicator(app); },
          [app] { windows::hide_indicator(app); }};
}

// The orchestrator's own lines: the window tasks log under merlisk::ipc.
std::vector<std::string> orchestrator_lines(const test::LogCapture& logs) {
  std::vector<std::string> out;
  for (const auto& line : logs.lines()) {
    // The spaces and the colon are part of the match, so a line counts by its log target and not
    // because its message mentions the name.
    if (line.find(" merlisk::orchestrator: ") != std::string::npos) out.push_back(line);
  }
  return out;
}

// 48 kHz stereo blocks of 480 frames (10 ms) at a constant value: 160 samples each at
// 16 kHz.
std::vector<float> block(float value) { return std::vector<float>(960, value); }

// Fixture that drives one orchestrator by calling handle() directly. Helpers are recorded in
// helpers_ and bodies_, recordings in calls_, and window work waits in the fake desktop until
// pump() runs it, so a test can look at the state between any two of these steps.
class OrchestratorLoop : public ::testing::Test {
 protected:
  OrchestratorLoop() : dir_(test::fresh_test_folder("orchestrator_loop_")) {}
  ~OrchestratorLoop() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Needed only by tests that depart from the defaults. Without it the folder has no settings
  // file, and a recording starts with its cue on the default microphone.
  void save(const Settings& settings) {
    ASSERT_TRUE(save_settings(dir_ / "settings.json", settings).ok());
  }

  OrchestratorServices services() {
    OrchestratorServices s;
    // Stands in for the transcription. It sends nothing to the channel, so after a release the
    // orchestrator stays in Transcribing until the test itself hands it TranscriptionFinished or
    // TranscriptionFailed.
    s.worker = [this](ChannelPtr<DictationEvent>, std::vector<std::int16_t> samples,
                      std::uint64_t duration_ms) {
      calls_.push_back({std::move(samples), duration_ms});
    };
    // Notes the helper and keeps its body without running it, except for the worker: its body runs
    // at once on this thread, so calls_ is filled by the time handle() returns. The result tells
    // the orchestrator whether the helper started, and only the worker can be made to report
    // false.
    s.start_helper = [this](Helper helper, std::function<void()> body) {
      helpers_.push_back(helper);
      bodies_.push_back(std::move(body));
      // The body was moved into bodies_ the line before, so it has to be called from there; the
      // parameter is no longer usable.
      if (helper == Helper::Worker && run_worker_) bodies_.back()();
      return !(helper == Helper::Worker && refuse_worker_);
    };
    return s;
  }

  // Built on first use, so a test can set up devices and settings beforehand. After
  // orchestrator_.reset() the next call gives a new one in Idle, which is how the loops over cases
  // start afresh.
  Orchestrator& orchestrator() {
    if (!orchestrator_) {
      orchestrator_.emplace(deps_over(app_, fake_, dir_ / "settings.json"), channel_, services());
    }
    return *orchestrator_;
  }

  // Runs the posted window tasks, as the main thread would. Closing the last window asks
  // to exit; the program refuses that until Quit, and so does the test.
  void pump() {
    fake_.desktop.run_until_idle([](platform::RunEvent& e) {
      if (e.kind == platform::RunEvent::Kind::ExitRequested) e.prevent_exit = true;
    });
  }

  // Handles the events and forgets what the earlier ones started.
  void prepare(std::initializer_list<DictationEvent> events) {
    // Clears the helpers and their bodies but not calls_ or the desktop's broadcasts. A test whose
    // preparation already reaches the worker has to clear calls_ itself.
    for (DictationEvent e : events) orchestrator().handle(e);
    pump();
    helpers_.clear();
    bodies_.clear();
  }

  platform::FakePlatform fake_;
  TaskPool pool_;
  AppHandle app_{fake_.platform(), pool_, program_package_info()};
  ChannelPtr<DictationEvent> channel_ = make_channel<DictationEvent>();
  fs::path dir_;
  std::vector<Helper> helpers_;
  std::vector<std::function<void()>> bodies_;
  std::vector<WorkerCall> calls_;
  // Whether a worker body is run as soon as it is handed over.
  bool run_worker_ = true;
  // Whether starting the worker reports failure. This is separate from run_worker_, so a refused
  // worker needs both flags changed.
  bool refuse_worker_ = false;
  // Declared last and so destroyed first, while the fake platform, the app handle and the vectors
  // that its callbacks write to still exist.
  std::optional<Orchestrator> orchestrator_;
};

// Each case brings a new orchestrator to the wanted state with the events in before, then checks
// the log line of one more event.
TEST_F(OrchestratorLoop, EveryEventIsLoggedAsATransitionWithItsFields) {
  struct Case {
    std::vector<DictationEvent> before;
    DictationEvent event;
    const char* line;
  };
  using E = DictationEvent;
  // Only some events change the state. A release in Idle and a cancel while transcribing are
  // logged too, with the state repeated as next and the action spelled out, be it Nothing or the
  // busy beep.
  const Case cases[] = {
      {{},
       E::CtrlWinPress,
       "INFO merlisk::orchestrator: state transition state=Idle event=CtrlWinPress "
       "next=Recording(PushToTalkGrace) actions=[StartRecording, StartGraceTimer]"},
      {{},
       E::CtrlWinRelease,
       "INFO merlisk::orchestrator: state transition state=Idle event=CtrlWinRelease next=Idle "
       "actions=[Nothing]"},
      {{E::CtrlWinPress},
       E::SpacePressWhileCtrlWinHeld,
       "INFO merlisk::orchestrator: state transition state=Recording(PushToTalkGrace) "
       "event=SpacePressWhileCtrlWinHeld next=Recording(Toggle) actions=[Nothing]"},
      {{E::CtrlWinPress, E::GraceTimerExpired},
       E::CtrlWinRelease,
       "INFO merlisk::orchestrator: state transition state=Recording(PushToTalk) "
       "event=CtrlWinRelease "
       "next=Transcribing actions=[StopAndTranscribe]"},
      {{E::CtrlWinPress, E::CtrlWinRelease},
       E::CancelClicked,
       "INFO merlisk::orchestrator: state transition state=Transcribing event=CancelClicked "
       "next=Transcribing actions=[PlayBusyBeep]"},
      {{E::CtrlWinPress, E::CtrlWinRelease},
       E::TranscriptionFailed,
       "INFO merlisk::orchestrator: state transition state=Transcribing event=TranscriptionFailed "
       "next=Idle actions=[Nothing]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    orchestrator_.reset();
    Orchestrator& o = orchestrator();
    for (E e : c.before) o.handle(e);
    // The capture begins after the preparing events, so the first line belongs to the event under
    // test. Lines from the actions come later, which is why only front() is compared.
    test::LogCapture logs;
    o.handle(c.event);
    ASSERT_FALSE(logs.lines().empty());
    EXPECT_EQ(logs.lines().front(), c.line);
  }
}

TEST_F(OrchestratorLoop, PushToTalkPressStartsCueCaptureIndicatorTickAndGraceTimer) {
  test::LogCapture logs;
  orchestrator().handle(DictationEvent::CtrlWinPress);

  EXPECT_EQ(orchestrator().state(), DictationState::recording(RecordingMode::PushToTalkGrace));
  // The order follows the actions: StartRecording brings the cue and then the tick, and
  // StartGraceTimer comes after it.
  EXPECT_EQ(helpers_,
            (std::vector<Helper>{Helper::Cue, Helper::RecordingTick, Helper::GraceTimer}));
  EXPECT_EQ(fake_.audio_input.running(), 1u);
  ASSERT_EQ(fake_.audio_input.started().size(), 1u);
  EXPECT_EQ(fake_.audio_input.started()[0].device, "Microphone");
  EXPECT_TRUE(orchestrator().capturing());
  // The indicator is a main-thread task.
  EXPECT_TRUE(fake_.desktop.shown_windows().empty());
  pump();
  EXPECT_EQ(fake_.desktop.shown_windows(), std::vector<std::string>{"indicator"});
  // The last line says the indicator is opened, although it is written during handle() and the
  // window itself appears only once pump() has run.
  EXPECT_EQ(orchestrator_lines(logs),
            (std::vector<std::string>{
                "INFO merlisk::orchestrator: state transition state=Idle event=CtrlWinPress "
                "next=Recording(PushToTalkGrace) actions=[StartRecording, StartGraceTimer]",
                "INFO merlisk::orchestrator: Action::StartRecording",
                "INFO merlisk::orchestrator: capture started, indicator opened",
            }));
  // Starting to record sends no mode-change; the tests further down see that event when a
  // recording is handed over.
  EXPECT_TRUE(fake_.desktop.broadcasts().empty());
}

TEST_F(OrchestratorLoop, StartRecordingRereadsTheSettingsForCueAndMicrophone) {
  struct Case {
    const char* name;
    bool beep_on_start;
    std::optional<std::string> microphone;
    std::vector<std::string> devices;
    std::optional<std::string> default_device;
    std::vector<Helper> helpers;
    std::optional<std::string> started_device;
    const char* error_line;  // nullptr: the capture starts
  };
  // A named microphone must match exactly: "usb mic" does not find "USB Mic", and there is no fall
  // back to the default device. When the capture fails the cue has already been started and the
  // grace timer still is, but the tick is missing.
  const Case cases[] = {
      {"defaults",
       true,
       std::nullopt,
       {"Microphone"},
       "Microphone",
       {Helper::Cue, Helper::RecordingTick, Helper::GraceTimer},
       "Microphone",
       nullptr},
      {"start cue off",
       false,
       std::nullopt,
       {"Microphone"},
       "Microphone",
       {Helper::RecordingTick, Helper::GraceTimer},
       "Microphone",
       nullptr},
      {"named microphone",
       true,
       "USB Mic",
       {"Microphone", "USB Mic"},
       "Microphone",
       {Helper::Cue, Helper::RecordingTick, Helper::GraceTimer},
       "USB Mic",
       nullptr},
      {"named microphone missing",
       true,
       "usb mic",
       {"Microphone", "USB Mic"},
       "Microphone",
       {Helper::Cue, Helper::GraceTimer},
       std::nullopt,
       "ERROR merlisk::orchestrator: failed to start capture e=\"input device usb mic not found\""},
      {"no input device",
       false,
       std::nullopt,
       {},
       std::nullopt,
       {Helper::GraceTimer},
       std::nullopt,
       "ERROR merlisk::orchestrator: failed to start capture e=\"no default input device\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings = default_settings();
    settings.beep_on_start = c.beep_on_start;
    settings.microphone_id = c.microphone;
    save(settings);
    fake_.audio_input.set_input_devices(c.devices);
    fake_.audio_input.set_default_input(c.default_device);
    orchestrator_.reset();
    helpers_.clear();
    // The fake input remembers the captures of the earlier cases, so a new one is recognised by
    // the growth of this count.
    const std::size_t started_before = fake_.audio_input.started().size();

    test::LogCapture logs;
    orchestrator().handle(DictationEvent::CtrlWinPress);
    pump();

    EXPECT_EQ(helpers_, c.helpers);
    // Holds for the failing cases as well: the state moves to Recording whether or not a capture
    // could be opened. The later release is then handled with an empty recording.
    EXPECT_EQ(orchestrator().state(), DictationState::recording(RecordingMode::PushToTalkGrace));
    const auto started = fake_.audio_input.started();
    if (c.started_device) {
      ASSERT_EQ(started.size(), started_before + 1);
      EXPECT_EQ(started.back().device, *c.started_device);
      EXPECT_EQ(fake_.desktop.shown_windows(), std::vector<std::string>{"indicator"});
      EXPECT_TRUE(logs.contains("capture started, indicator opened"));
    } else {
      EXPECT_EQ(started.size(), started_before);
      EXPECT_FALSE(orchestrator().capturing());
      EXPECT_TRUE(fake_.desktop.shown_windows().empty());  // no indicator
      EXPECT_TRUE(logs.contains(c.error_line));
      EXPECT_FALSE(logs.contains("capture started"));
    }
    orchestrator_.reset();  // drops the capture
    // The window belongs to the desktop and outlives the orchestrator, so it is closed here, and
    // pump() runs the task. Otherwise a failing case would find the indicator of the case before
    // it.
    windows::hide_indicator(app_);
    pump();
  }
}

TEST_F(OrchestratorLoop,
       ReleaseEmitsModeChangeStopsTheCaptureAndHandsSamplesAndDurationToTheWorker) {
  prepare({DictationEvent::CtrlWinPress, DictationEvent::GraceTimerExpired});
  // Three seconds at 48 kHz, 10 ms at a time.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(fake_.audio_input.feed_f32("Microphone", block(0.25f)));
  // Feeding audio does not move the fake clock. The length handed to the worker comes from the
  // clock and the samples from the feed, so the two are set separately.
  fake_.clock.advance(milliseconds(3000));

  test::LogCapture logs;
  orchestrator().handle(DictationEvent::CtrlWinRelease);

  EXPECT_EQ(orchestrator().state(), DictationState::transcribing());
  EXPECT_EQ(fake_.desktop.broadcasts(),
            (std::vector<Broadcast>{{"mode-change", R"({"state":"transcribing"})"}}));
  EXPECT_EQ(fake_.audio_input.running(), 0u);
  EXPECT_FALSE(orchestrator().capturing());
  EXPECT_EQ(helpers_, std::vector<Helper>{Helper::Worker});
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].samples.size(), 48'000u);
  // 0.25 × 32767 is 8191.75, and the cast cuts it to 8191. The conversion to 16 bits has to
  // truncate in the same way, not round.
  EXPECT_EQ(calls_[0].samples.front(), static_cast<std::int16_t>(0.25f * 32767));
  EXPECT_EQ(calls_[0].duration_ms, 3000u);
  EXPECT_EQ(orchestrator_lines(logs),
            (std::vector<std::string>{
                "INFO merlisk::orchestrator: state transition state=Recording(PushToTalk) "
                "event=CtrlWinRelease next=Transcribing actions=[StopAndTranscribe]",
                "INFO merlisk::orchestrator: Action::StopAndTranscribe",
                "INFO merlisk::orchestrator: stopped capture; spawning transcription "
                "sample_count=48000 duration_ms=3000",
            }));
  // The indicator stays open for the transcribing look; the worker closes it.
  pump();
  EXPECT_EQ(fake_.desktop.shown_windows(), std::vector<std::string>{"indicator"});
}

TEST_F(OrchestratorLoop, TheDurationCountsWholeMillisecondsFromTheCapturesStart) {
  struct Case {
    milliseconds held;
    std::uint64_t duration_ms;
  };
  // There is no shortest length at this level: a recording of 0 ms still reaches the worker.
  const Case cases[] = {{milliseconds(0), 0}, {milliseconds(399), 399}, {milliseconds(1500), 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held.count());
    orchestrator_.reset();
    // prepare() leaves calls_ alone, so the call of the previous case has to go before the new one
    // is counted.
    calls_.clear();
    // Pressing space with the keys held starts a latched recording straight from Idle, with no
    // grace timer in between; the same event ends it.
    prepare({DictationEvent::SpacePressWhileCtrlWinHeld});
    fake_.clock.advance(c.held);
    orchestrator().handle(DictationEvent::SpacePressWhileCtrlWinHeld);  // the latch ends
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].duration_ms, c.duration_ms);
    // No audio was fed, which shows that the length is not worked out from the number of samples.
    EXPECT_TRUE(calls_[0].samples.empty());
  }
}

TEST_F(OrchestratorLoop, WithoutACaptureTheReleaseHandsAnEmptyRecordingToTheWorker) {
  fake_.audio_input.set_input_devices({});
  fake_.audio_input.set_default_input(std::nullopt);
  prepare({DictationEvent::CtrlWinPress});
  // Two seconds pass while the state is Recording, but the length counts from the start of a
  // capture and there was none, so the worker gets 0 and not 2000.
  fake_.clock.advance(milliseconds(2000));

  test::LogCapture logs;
  orchestrator().handle(DictationEvent::CtrlWinRelease);

  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_TRUE(calls_[0].samples.empty());
  EXPECT_EQ(calls_[0].duration_ms, 0u);
  EXPECT_TRUE(
      logs.contains("stopped capture; spawning transcription sample_count=0 duration_ms=0"));
  // The change to transcribing is announced even though nothing was recorded.
  EXPECT_EQ(fake_.desktop.broadcasts(),
            (std::vector<Broadcast>{{"mode-change", R"({"state":"transcribing"})"}}));
}

TEST_F(OrchestratorLoop, CancelWhileRecordingDropsTheCaptureClosesTheIndicatorAndLeavesNothing) {
  prepare({DictationEvent::SpacePressWhileCtrlWinHeld});
  ASSERT_EQ(fake_.desktop.shown_windows(), std::vector<std::string>{"indicator"});
  // Audio that would reach the worker, or turn up in the next recording, if the cancel did not
  // throw it away.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(fake_.audio_input.feed_f32("Microphone", block(0.5f)));

  orchestrator().handle(DictationEvent::CancelClicked);
  pump();

  EXPECT_EQ(orchestrator().state(), DictationState::idle());
  EXPECT_EQ(fake_.audio_input.running(), 0u);
  EXPECT_FALSE(orchestrator().capturing());
  EXPECT_TRUE(fake_.desktop.shown_windows().empty());
  // prepare() emptied the list, so a helper found here could only come from the cancel.
  EXPECT_TRUE(helpers_.empty());  // no cue, no worker
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(fake_.desktop.broadcasts().empty());

  // The next recording starts afresh: its length counts from its own start.
  fake_.clock.advance(milliseconds(700));
  prepare({DictationEvent::SpacePressWhileCtrlWinHeld});
  fake_.clock.advance(milliseconds(500));
  orchestrator().handle(DictationEvent::SpacePressWhileCtrlWinHeld);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].duration_ms, 500u);
  // None of the ten blocks fed before the cancel have been carried over.
  EXPECT_TRUE(calls_[0].samples.empty());
}

// A dictation left running ends at the length limit as if its key were released, in
// every way of holding it; the limit reported by the tick of a recording that ended
// earlier stops nothing.
TEST_F(OrchestratorLoop, ARecordingThatReachesTheLengthLimitStopsAsIfTheKeyWereReleased) {
  using E = DictationEvent;
  // The three ways a recording can be held: latched, push to talk after the grace time, and push
  // to talk still within it. The last stays in its grace mode because the recorded timer body is
  // never run.
  const std::vector<std::vector<E>> holds = {
      {E::SpacePressWhileCtrlWinHeld}, {E::CtrlWinPress, E::GraceTimerExpired}, {E::CtrlWinPress}};
  for (const auto& hold : holds) {
    // Names the case after its event when there is one, and by a fixed text for the pair.
    SCOPED_TRACE(hold.size() == 1 ? debug_name(hold[0]) : std::string_view("PushToTalk held"));
    orchestrator_.reset();
    calls_.clear();
    for (E e : hold) orchestrator().handle(e);
    pump();
    helpers_.clear();
    bodies_.clear();
    // Moves the clock by exactly the limit, so a recording that has just reached it counts as
    // full. The limit is 780 seconds, hence the 780'000 ms handed over.
    fake_.clock.advance(kDictationLimit);
    test::LogCapture logs;
    orchestrator().handle(E::RecordingLimitReached);
    EXPECT_EQ(orchestrator().state(), DictationState::transcribing());
    EXPECT_FALSE(orchestrator().capturing());
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].duration_ms, 780'000u);
    const auto lines = orchestrator_lines(logs);
    // Has to be an ASSERT, since the next checks index the first two lines.
    ASSERT_GE(lines.size(), 2u);
    // The notice about the limit comes before the transition, which then names the same action as
    // a key release.
    EXPECT_EQ(lines[0],
              "INFO merlisk::orchestrator: dictation reached its length limit; stopping as if "
              "the key were released limit_s=780");
    EXPECT_NE(lines[1].find("event=RecordingLimitReached next=Transcribing "
                            "actions=[StopAndTranscribe]"),
              std::string::npos);
  }

  // Back to idle, a new recording; the earlier tick's late report changes nothing.
  orchestrator().handle(E::TranscriptionFinished);
  calls_.clear();
  prepare({E::SpacePressWhileCtrlWinHeld});
  // Far below the 780 seconds, which is how the report is known to belong to an earlier recording:
  // it is judged by the age of the capture that runs now.
  fake_.clock.advance(milliseconds(5000));
  test::LogCapture logs;
  orchestrator().handle(E::RecordingLimitReached);
  EXPECT_EQ(orchestrator().state(), DictationState::recording(RecordingMode::Toggle));
  EXPECT_TRUE(orchestrator().capturing());
  EXPECT_TRUE(calls_.empty());
  // The late report leaves not even a transition line, so it is dropped before the state machine
  // sees it.
  EXPECT_TRUE(orchestrator_lines(logs).empty());
  // Anchored: the release that follows is handled and stops this recording.
  orchestrator().handle(E::SpacePressWhileCtrlWinHeld);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].duration_ms, 5000u);
}

TEST_F(OrchestratorLoop, WhileTranscribingEveryOtherEventOnlyPlaysTheBusyCue) {
  Settings settings = default_settings();
  settings.beep_on_start = false;  // the busy cue does not ask the settings
  save(settings);
  using E = DictationEvent;
  // These include GraceTimerExpired, which can arrive late when the keys were let go before the
  // timer ran out. It gets the busy cue like a key press.
  for (E event : {E::CtrlWinPress, E::CtrlWinRelease, E::SpacePressWhileCtrlWinHeld,
                  E::GraceTimerExpired, E::CancelClicked}) {
    SCOPED_TRACE(debug_name(event));
    orchestrator_.reset();
    prepare({E::CtrlWinPress, E::CtrlWinRelease});
    // The release in prepare() already ran the worker once. Clearing that call lets the check
    // below show that the event under test starts no second one.
    calls_.clear();
    // Captures and broadcasts add up over the loop, so these values, taken once the state is
    // Transcribing, are what the event must leave unchanged.
    const std::size_t started = fake_.audio_input.started().size();
    const std::size_t broadcasts = fake_.desktop.broadcasts().size();
    const auto windows = fake_.desktop.shown_windows();

    orchestrator().handle(event);
    pump();

    EXPECT_EQ(orchestrator().state(), DictationState::transcribing());
    EXPECT_EQ(helpers_, std::vector<Helper>{Helper::Cue});
    EXPECT_EQ(fake_.audio_input.started().size(), started);
    EXPECT_EQ(fake_.desktop.broadcasts().size(), broadcasts);
    EXPECT_EQ(fake_.desktop.shown_windows(), windows);
    EXPECT_TRUE(calls_.empty());
    // Takes away the busy cue, so that the empty list at the end speaks for TranscriptionFinished
    // alone.
    helpers_.clear();
    bodies_.clear();
    orchestrator().handle(E::TranscriptionFinished);
    EXPECT_EQ(orchestrator().state(), DictationState::idle());
    EXPECT_TRUE(helpers_.empty());
  }
}

TEST_F(OrchestratorLoop, AWorkerThatCannotStartEndsTheDictationAsFailed) {
  // The services read both flags when a helper is started, not when the orchestrator is built.
  refuse_worker_ = true;
  run_worker_ = false;
  prepare({DictationEvent::CtrlWinPress});
  orchestrator().handle(DictationEvent::CtrlWinRelease);
  pump();

  // The indicator is normally left for the worker to close. With no worker running, the
  // orchestrator has to close it or it would stay on screen.
  EXPECT_TRUE(fake_.desktop.shown_windows().empty());
  // The failure is not applied inside handle() but sent through the channel, like the report of a
  // real worker. The test takes it out and hands it back, as the loop would.
  ASSERT_EQ(channel_->try_recv(), DictationEvent::TranscriptionFailed);
  orchestrator().handle(DictationEvent::TranscriptionFailed);
  EXPECT_EQ(orchestrator().state(), DictationState::idle());
}

TEST_F(OrchestratorLoop, HelperBodiesPlayTheCueRunTheGraceTimerAndTickWithTheCapturesLevel) {
  fake_.clock.advance(milliseconds(10'000));  // the steady clock's origin plays no part
  orchestrator().handle(DictationEvent::CtrlWinPress);
  ASSERT_EQ(helpers_,
            (std::vector<Helper>{Helper::Cue, Helper::RecordingTick, Helper::GraceTimer}));
  ASSERT_TRUE(fake_.audio_input.feed_f32("Microphone", block(0.5f)));

  std::vector<std::thread> threads;
  // Each thread gets its own copy of the body. The release below adds the worker's body to
  // bodies_, which may move the vector's contents while the threads are running.
  for (auto& body : bodies_) threads.emplace_back(body);
  // Waits until the cue, the tick and the grace timer all sleep on the fake clock. If the clock
  // moved earlier, a body that went to sleep afterwards would wait for time that never comes, and
  // join() would hang.
  ASSERT_TRUE(test::wait_for_sleepers(fake_.clock, 3));
  EXPECT_EQ(fake_.audio_output.plays(), 1);
  orchestrator().handle(DictationEvent::CtrlWinRelease);  // the tick's capture stops
  fake_.clock.advance(milliseconds(200));  // the cue ends, the timer fires, the tick sends its last
  for (auto& t : threads) t.join();

  EXPECT_EQ(channel_->try_recv(), DictationEvent::GraceTimerExpired);
  // The tick goes out after the release and still carries the level of the last block, 0.5, with
  // the 200 ms the clock has moved since the press. The ten seconds advanced at the start are not
  // in it.
  EXPECT_EQ(fake_.desktop.broadcasts(),
            (std::vector<Broadcast>{{"mode-change", R"({"state":"transcribing"})"},
                                    {"recording-tick", R"({"level":0.5,"elapsed_ms":200})"}}));
}

// The fake desktop, noting how many captures ran when each event went out.
class CaptureCountingDesktop final : public platform::ForwardingDesktop {
 public:
  // The base class receives the same desktop and forwards the rest. The desktop and the input are
  // held by reference, so both must outlive this object.
  CaptureCountingDesktop(platform::FakeDesktop& desktop, platform::FakeAudioInput& input)
      : ForwardingDesktop(desktop), desktop_(desktop), input_(input) {}
  Status broadcast(std::string_view event, std::string_view payload_json) override {
    // The count is taken before the event is passed on, so it shows the captures running at the
    // moment the event was sent.
    running_at_.emplace_back(std::string(event), input_.running());
    return desktop_.broadcast(event, payload_json);
  }
  std::vector<std::pair<std::string, std::size_t>> running_at_;

 private:
  platform::FakeDesktop& desktop_;
  platform::FakeAudioInput& input_;
};

TEST(OrchestratorModeChange, GoesOutBeforeTheCaptureStops) {
  platform::FakePlatform fake;
  CaptureCountingDesktop desktop(fake.desktop, fake.audio_input);
  const platform::Platform base = fake.platform();
  // The fake platform's own bundle with the desktop replaced. The members are given by position,
  // so a change to the order in Platform has to be followed here.
  platform::Platform bundle{
      desktop,           base.single_instance, base.keyboard,      base.clipboard, base.audio_input,
      base.audio_output, base.window_titles,   base.credentials,   base.autostart, base.browser,
      base.dialogs,      base.clock,           base.create_hotkeys};
  TaskPool pool;
  AppHandle app{bundle, pool, program_package_info()};
  OrchestratorServices services;
  services.worker = [](ChannelPtr<DictationEvent>, std::vector<std::int16_t>, std::uint64_t) {};
  // Reports success without running the body, so the worker is never entered and no thread is
  // started.
  services.start_helper = [](Helper, std::function<void()>) { return true; };
  // The path leads nowhere, so the settings fall back to their defaults and the test needs no
  // folder of its own.
  Orchestrator orchestrator(deps_over(app, fake, "no-such-folder/settings.json"),
                            make_channel<DictationEvent>(), services);

  orchestrator.handle(DictationEvent::SpacePressWhileCtrlWinHeld);
  // Makes sure a capture is running before the release; without it the count noted at the event
  // would prove nothing about the order.
  ASSERT_EQ(fake.audio_input.running(), 1u);
  orchestrator.handle(DictationEvent::SpacePressWhileCtrlWinHeld);

  // One capture still ran when the event went out and none runs afterwards, so the announcement
  // comes before the stop.
  EXPECT_EQ(desktop.running_at_,
            (std::vector<std::pair<std::string, std::size_t>>{{"mode-change", 1}}));
  EXPECT_EQ(fake.audio_input.running(), 0u);
}

TEST(OrchestratorThread, HandlesEventsInOrderAndDropsTheCaptureWhenTheChannelCloses) {
  platform::FakePlatform fake;
  TaskPool pool;
  AppHandle app{fake.platform(), pool, program_package_info()};
  auto channel = make_channel<DictationEvent>();
  // Written on the loop's thread and read here only after join(), so it needs no lock.
  std::vector<Helper> helpers;
  OrchestratorServices services;
  services.worker = [](ChannelPtr<DictationEvent>, std::vector<std::int16_t>, std::uint64_t) {};
  services.start_helper = [&](Helper h, std::function<void()>) {
    helpers.push_back(h);
    return true;
  };
  test::LogCapture logs;
  // Both events are queued and the channel closed before the thread exists, so the order of
  // handling does not depend on timing and the loop is sure to end.
  channel->send(DictationEvent::CtrlWinPress);
  channel->send(DictationEvent::SpacePressWhileCtrlWinHeld);
  channel->close();  // what was sent before is still handled
  std::thread loop(orchestrator_loop, deps_over(app, fake, "no-such-folder/settings.json"), channel,
                   services);
  loop.join();

  // The three helpers belong to the first press. Turning the recording into a latched one starts
  // none and keeps the same capture.
  EXPECT_EQ(helpers, (std::vector<Helper>{Helper::Cue, Helper::RecordingTick, Helper::GraceTimer}));
  EXPECT_EQ(fake.audio_input.started().size(), 1u);
  // The recording was still on when the channel closed, so it is the end of the loop that releases
  // the microphone, not an event.
  EXPECT_EQ(fake.audio_input.running(), 0u);
  EXPECT_TRUE(logs.contains(
      "state transition state=Recording(PushToTalkGrace) event=SpacePressWhileCtrlWinHeld "
      "next=Recording(Toggle) actions=[Nothing]"));
}

}  // namespace
}  // namespace quorbel::orchestrator
