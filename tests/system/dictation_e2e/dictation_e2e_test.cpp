// Dictation from the hotkey to the typed text: the real set-up step on the fake platform,
// a signed-in user, the fake backend; the manual clock stands for the three seconds held.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "records/settings.h"
#include "running_program.h"
#include "test_env/deadline.h"

namespace quorbel::dictation_testing {
namespace {

using std::chrono::milliseconds;

// Seven words by spaces, which is the word_count the first test expects in the stored entry.
constexpr const char* kTranscript = "Send the report to Ana by Friday.";

// The cue and the grace timer each sleep 200 ms, the tick 33 ms.
const std::map<milliseconds, int> kRecordingHelpersAsleep = {{milliseconds(33), 1},
                                                             {milliseconds(200), 2}};

// Builds the whole log line of one state change. The tests pass it either to in_order, which
// compares complete lines, or to wait_for_log, which is also given mere fragments such as
// "event=TranscriptionFinished next=Idle". A changed log format therefore has to be changed here
// too.
std::string transition(const char* state, const char* event, const char* next,
                       const char* actions) {
  return std::string("INFO merlisk::orchestrator: state transition state=") + state +
         " event=" + event + " next=" + next + " actions=" + actions;
}

// The lines of `want` appear in `lines` in this order (others may come between).
::testing::AssertionResult in_order(const std::vector<std::string>& lines,
                                    const std::vector<std::string>& want) {
  // The position in `lines` carries over from one wanted line to the next, so a single forward
  // pass checks the order. With lines A, B, C the wanted list A, C passes, while C, A fails with
  // "missing in order: A".
  std::size_t at = 0;
  for (const std::string& w : want) {
    while (at < lines.size() && lines[at] != w) ++at;
    if (at == lines.size()) return ::testing::AssertionFailure() << "missing in order: " << w;
    // Steps past the match, so a line wanted twice has to be logged twice.
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// Puts the settings in place before start(), so the program comes up with them. The assertion
// inside leaves this helper alone; the calling test goes on, though marked as failed.
void save(const RunningProgram& p, const Settings& settings) {
  // Before start() the data folder may not exist yet; an existing one is no error.
  std::filesystem::create_directories(p.data_dir());
  ASSERT_TRUE(save_settings(p.data_dir() / "settings.json", settings).ok());
}

// Follows one dictation through log, events, upload, typed text and history. Time moves by
// advance() alone, so each step first waits until the program has reached the point where the next
// input has its meaning.
TEST(Dictation, PushToTalkHeldThreeSecondsIsTranscribedTypedAndStored) {
  RunningProgram p;
  p.start();
  p.backend().set_transcript(kTranscript);

  p.press("PageUp");
  ASSERT_TRUE(p.wait_for_log("capture started, indicator opened"));
  // The clock may jump once all three helpers sleep on it. One that fell asleep after the jump
  // would count its delay from the later time and would not wake.
  ASSERT_TRUE(p.wait_asleep(kRecordingHelpersAsleep));
  ASSERT_TRUE(p.wait_until([&] { return p.fake().desktop.window_visible("indicator"); }));
  // Fed before the clock moves, so the tick woken by the jump already finds the level 0.25 that
  // its payload is checked for.
  p.feed(3000, 0.25f);
  p.advance(milliseconds(3000));
  // The release has to meet Recording(PushToTalk). Sent earlier, it could be handled while still
  // in the grace state, and the expected sequence below would not appear.
  ASSERT_TRUE(p.wait_for_log("event=GraceTimerExpired next=Recording(PushToTalk)"));
  ASSERT_TRUE(p.wait_for_event("recording-tick"));
  p.release("PageUp");
  ASSERT_TRUE(p.wait_for_log("event=TranscriptionFinished next=Idle"));

  // The numbers follow from 16 kHz mono with 16-bit samples: 3000 ms x 16 = 48000 samples, which
  // take 96000 bytes, and the 44-byte WAV header makes 96044.
  EXPECT_TRUE(in_order(
      p.orchestrator_lines(),
      {
          transition("Idle", "CtrlWinPress", "Recording(PushToTalkGrace)",
                     "[StartRecording, StartGraceTimer]"),
          "INFO merlisk::orchestrator: Action::StartRecording",
          "INFO merlisk::orchestrator: capture started, indicator opened",
          transition("Recording(PushToTalkGrace)", "GraceTimerExpired", "Recording(PushToTalk)",
                     "[Nothing]"),
          transition("Recording(PushToTalk)", "CtrlWinRelease", "Transcribing",
                     "[StopAndTranscribe]"),
          "INFO merlisk::orchestrator: Action::StopAndTranscribe",
          "INFO merlisk::orchestrator: stopped capture; spawning transcription sample_count=48000 "
          "duration_ms=3000",
          "INFO merlisk::orchestrator: do_transcribe entered sample_count=48000 duration_ms=3000",
          "INFO merlisk::orchestrator: calling Groq API wav_bytes=96044",
          "INFO merlisk::orchestrator: typed transcript into focused app",
          transition("Transcribing", "TranscriptionFinished", "Idle", "[Nothing]"),
      }));

  // The tick drew the level and the time held.
  EXPECT_EQ(p.desktop().sent("recording-tick").front().payload,
            R"({"level":0.25,"elapsed_ms":3000})");
  // "mode-change" went out before the backend heard of the recording.
  const auto mode = p.desktop().sent("mode-change");
  // Stops the test here if the event is missing, since the next lines index the first element.
  ASSERT_EQ(mode.size(), 1u);
  EXPECT_EQ(mode[0].payload, R"({"state":"transcribing"})");
  EXPECT_EQ(mode[0].backend_requests_before, 0u);

  const auto uploads = p.backend().uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].refusal, "");
  EXPECT_EQ(uploads[0].file_name, "audio.wav");
  EXPECT_EQ(uploads[0].file_type, "audio/wav");
  EXPECT_EQ(uploads[0].wav_samples, 48'000u);
  EXPECT_EQ(uploads[0].duration_header, "3000");
  EXPECT_EQ(uploads[0].fields.at("language"), "en");

  EXPECT_EQ(p.fake().keyboard.typed_text(), kTranscript);
  const auto entries = p.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, kTranscript);
  EXPECT_EQ(entries[0].duration_ms, 3000u);
  EXPECT_EQ(entries[0].word_count, 7u);
  EXPECT_EQ(entries[0].error, std::nullopt);
  EXPECT_EQ(p.desktop().sent("history-changed").size(), 1u);
  // The indicator was opened for the recording and is closed again.
  ASSERT_TRUE(p.wait_until([&] { return !p.fake().desktop.window_visible("indicator"); }));
  // The list of built windows keeps the indicator after it was closed, and nothing was built after
  // it.
  EXPECT_EQ(p.fake().desktop.built_windows().back().label, "indicator");
  EXPECT_EQ(p.fake().audio_input.running(), 0u);

  // Idle again: the next press starts a new recording.
  p.press("PageUp");
  // The first recording already logged this line, so the wait asks for its second occurrence;
  // without the count it would be met at once.
  ASSERT_TRUE(p.wait_for_log("capture started, indicator opened", 2));
  EXPECT_EQ(p.fake().audio_input.started().size(), 2u);
}

// The toggle key pressed during the grace period turns a held recording into a latched one:
// releasing the push-to-talk key no longer ends it, a second toggle press does.
TEST(Dictation, AToggleCaughtInTheGracePeriodLatchesTheRecording) {
  RunningProgram p;
  p.start();
  p.backend().set_transcript("latched");

  p.press("PageUp");
  // Once the grace timer sleeps, and as the clock stands still until the advance below, the toggle
  // press is sure to fall inside the grace period however slow the machine is.
  ASSERT_TRUE(p.wait_asleep(kRecordingHelpersAsleep));
  p.press("PageDown");  // within the 200 ms
  ASSERT_TRUE(p.wait_for_log(transition("Recording(PushToTalkGrace)", "SpacePressWhileCtrlWinHeld",
                                        "Recording(Toggle)", "[Nothing]")));
  p.release("PageUp");  // the latch holds
  ASSERT_TRUE(p.wait_for_log(
      transition("Recording(Toggle)", "CtrlWinRelease", "Recording(Toggle)", "[Nothing]")));
  p.feed(1000, 0.5f);
  // The grace timer was not cancelled by the latch. It expires during this second, and its event
  // has to leave Recording(Toggle) as it is.
  p.advance(milliseconds(1000));
  ASSERT_TRUE(p.wait_for_log(
      transition("Recording(Toggle)", "GraceTimerExpired", "Recording(Toggle)", "[Nothing]")));
  EXPECT_TRUE(p.backend().uploads().empty());
  p.release("PageDown");  // a released toggle hotkey means nothing
  p.press("PageDown");    // the second toggle press ends it
  ASSERT_TRUE(p.wait_for_log("event=TranscriptionFinished next=Idle"));

  // The toggle key sends the same event as before, although push-to-talk is no longer held; the
  // state decides whether it latches or stops.
  EXPECT_TRUE(p.logs().contains(transition("Recording(Toggle)", "SpacePressWhileCtrlWinHeld",
                                           "Transcribing", "[StopAndTranscribe]")));
  EXPECT_TRUE(p.logs().contains(
      "stopped capture; spawning transcription sample_count=16000 duration_ms=1000"));
  ASSERT_EQ(p.backend().uploads().size(), 1u);
  EXPECT_EQ(p.backend().uploads()[0].wav_samples, 16'000u);
  EXPECT_EQ(p.fake().keyboard.typed_text(), "latched");
}

TEST(Dictation, CancelWhileRecordingClosesTheIndicatorAndLeavesNoRequestOrEntry) {
  RunningProgram p;
  p.start();
  p.press("PageUp");
  ASSERT_TRUE(p.wait_asleep(kRecordingHelpersAsleep));
  ASSERT_TRUE(p.wait_until([&] { return p.fake().desktop.window_visible("indicator"); }));
  // Gives the recording half a second of sound, so the cancel has samples to discard.
  p.feed(500, 0.5f);

  std::string answer;
  // The answer is read right after the call, so this relies on the callback having run by the time
  // invoke returns. A command without a result answers with the JSON text "null".
  p.invoke(
      "cmd_cancel_recording", nlohmann::json::object(), [&](std::string r) { answer = r; },
      [&](std::string e) { answer = "rejected: " + e; });
  EXPECT_EQ(answer, "null");
  ASSERT_TRUE(p.wait_for_log(
      transition("Recording(PushToTalkGrace)", "CancelClicked", "Idle", "[DiscardRecording]")));
  ASSERT_TRUE(p.wait_until([&] { return !p.fake().desktop.window_visible("indicator"); }));
  EXPECT_EQ(p.fake().audio_input.running(), 0u);

  // The key is still down after the cancel, so its release arrives in Idle and must start nothing.
  p.release("PageUp");
  ASSERT_TRUE(p.wait_for_log(transition("Idle", "CtrlWinRelease", "Idle", "[Nothing]")));
  // The clock has not moved since the press, so the cancelled recording's grace timer is still
  // asleep. These 200 ms wake it, and its late event must change nothing.
  p.advance(milliseconds(200));
  ASSERT_TRUE(p.wait_for_log(transition("Idle", "GraceTimerExpired", "Idle", "[Nothing]")));

  // Checked after the late release and the late timer were both handled, so anything they had set
  // off would count here.
  EXPECT_EQ(p.count_log("spawning transcription"), 0);
  EXPECT_EQ(p.count_log("do_transcribe entered"), 0);
  EXPECT_TRUE(p.backend().requests().empty());
  EXPECT_TRUE(p.entries().empty());
  EXPECT_TRUE(p.desktop().sent("mode-change").empty());
  EXPECT_TRUE(p.desktop().sent("history-changed").empty());
}

TEST(Dictation, APressWhileTranscribingOnlyPlaysTheBusyCue) {
  RunningProgram p;
  Settings settings = default_settings();
  // With both cues off, the sounds counted below are the busy cue's alone, and one helper fewer
  // sleeps for 200 ms: the grace timer without the start cue.
  settings.beep_on_start = false;
  settings.beep_on_stop = false;
  save(p, settings);
  p.start();
  p.backend().set_transcript("finally");
  // The worker waits for its token for as long as the sign-in service holds its answer.
  p.service().hold_token_answers(true);

  p.press("PageUp");
  ASSERT_TRUE(p.wait_asleep({{milliseconds(33), 1}, {milliseconds(200), 1}}));
  p.feed(1000, 0.5f);
  p.advance(milliseconds(1000));
  ASSERT_TRUE(p.wait_for_log("event=GraceTimerExpired next=Recording(PushToTalk)"));
  p.release("PageUp");
  ASSERT_TRUE(p.wait_for_log("do_transcribe entered"));
  // The log line shows that the worker began; the request shows that it has reached the held
  // answer. From here the state stays Transcribing until the hold is lifted.
  ASSERT_TRUE(p.service().wait_for_requests(1, test::deadline(std::chrono::seconds(20))));
  ASSERT_EQ(p.fake().audio_output.plays(), 0);

  p.press("PageUp");
  ASSERT_TRUE(
      p.wait_for_log(transition("Transcribing", "CtrlWinPress", "Transcribing", "[PlayBusyBeep]")));
  p.release("PageUp");
  ASSERT_TRUE(p.wait_for_log(
      transition("Transcribing", "CtrlWinRelease", "Transcribing", "[PlayBusyBeep]")));
  // Two sounds, as the press and the release each ask for the busy cue.
  ASSERT_TRUE(p.wait_until([&] { return p.fake().audio_output.plays() == 2; }));
  EXPECT_EQ(p.fake().audio_input.started().size(), 1u);  // no new recording
  EXPECT_EQ(p.desktop().sent("mode-change").size(), 1u);
  EXPECT_EQ(p.count_log("spawning transcription"), 1);

  p.service().hold_token_answers(false);
  ASSERT_TRUE(p.wait_for_log("event=TranscriptionFinished next=Idle"));
  EXPECT_EQ(p.fake().keyboard.typed_text(), "finally");
  EXPECT_EQ(p.backend().uploads().size(), 1u);
}

// The state machine goes through the same states as with a microphone, even though the capture
// failed. The failure shows on release, when there are no samples to send.
TEST(Dictation, WithoutAnInputDeviceNoIndicatorOpensAndTheReleaseFindsNoSamples) {
  RunningProgram p;
  p.fake().audio_input.set_input_devices({});
  p.fake().audio_input.set_default_input(std::nullopt);
  p.start();

  p.press("PageUp");
  ASSERT_TRUE(p.wait_for_log(
      "ERROR merlisk::orchestrator: failed to start capture e=\"no default input device\""));
  // No 33 ms sleeper here: without a capture there is no tick, which is also why no
  // "recording-tick" is expected below.
  ASSERT_TRUE(p.wait_asleep({{milliseconds(200), 2}}));  // the start cue and the grace timer
  p.advance(milliseconds(3000));
  ASSERT_TRUE(p.wait_for_log("event=GraceTimerExpired next=Recording(PushToTalk)"));
  p.release("PageUp");
  ASSERT_TRUE(p.wait_for_log("event=TranscriptionFailed next=Idle"));

  EXPECT_TRUE(
      p.logs().contains("stopped capture; spawning transcription sample_count=0 duration_ms=0"));
  EXPECT_TRUE(
      p.logs().contains("WARN merlisk::orchestrator: samples empty; aborting transcription"));
  EXPECT_EQ(p.count_log("capture started"), 0);
  EXPECT_FALSE(p.fake().desktop.window_visible("indicator"));
  EXPECT_TRUE(p.desktop().sent("recording-tick").empty());
  // Empty samples end the worker before it turns to the backend, and such an attempt leaves no
  // history entry.
  EXPECT_TRUE(p.backend().requests().empty());
  EXPECT_TRUE(p.entries().empty());
}

// Two seconds said between two presses of the toggle hotkey, until the worker failed.
void dictate_two_seconds_failing(RunningProgram& p) {
  // Callers arrange the failure beforehand, by a scripted refusal or by signing out; a dictation
  // that succeeded would make the last wait fail. They wrap the call in ASSERT_NO_FATAL_FAILURE
  // because an assertion in here returns from this function alone.
  p.press("PageDown");  // toggle on
  // A recording begun by the toggle key has no grace timer, so the start cue is the one 200 ms
  // sleeper.
  ASSERT_TRUE(p.wait_asleep({{milliseconds(33), 1}, {milliseconds(200), 1}}));
  p.feed(2000, 0.25f);
  p.advance(milliseconds(2000));
  p.release("PageDown");
  p.press("PageDown");  // toggle off
  ASSERT_TRUE(p.wait_for_log("event=TranscriptionFailed next=Idle"));
}

// The answer of a command (its JSON text, or "rejected: " and its error text).
std::string answer_of(RunningProgram& p, const std::string& command, nlohmann::json args) {
  std::promise<std::string> answered;
  p.invoke(
      command, std::move(args), [&](std::string r) { answered.set_value(r); },
      [&](std::string e) { answered.set_value("rejected: " + e); });
  // The promise keeps a value set during invoke, so taking the future afterwards loses nothing.
  auto answer = answered.get_future();
  if (answer.wait_for(test::deadline(std::chrono::seconds(20))) != std::future_status::ready) {
    // Returned as text, so the caller's comparison fails and shows which command stayed silent.
    return command + " got no answer";
  }
  return answer.get();
}

TEST(Dictation, AFailedDictationIsSentAgainFromItsHistoryEntry) {
  RunningProgram p;
  p.start();
  // One scripted refusal for the first upload; the resend then gets the transcript set further
  // down.
  p.backend().script_transcribe({status_reply(429, "", {{"retry-after", "30"}})});
  ASSERT_NO_FATAL_FAILURE(dictate_two_seconds_failing(p));
  auto entries = p.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].error, "rate limited; retry after 30s");
  const std::uint64_t id = entries[0].id;

  std::string can_retry;
  p.invoke(
      "cmd_can_retry", {{"id", id}}, [&](std::string r) { can_retry = r; }, [](std::string) {});
  EXPECT_EQ(can_retry, "true");

  p.backend().set_transcript("second time lucky");
  // Answers are JSON text, so a string comes with its quotes.
  EXPECT_EQ(answer_of(p, "cmd_retry_transcription", {{"id", id}}), R"("second time lucky")");

  entries = p.entries();
  // Still one entry with the same id: the resend fills in the failed entry and adds no second one.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, id);
  EXPECT_EQ(entries[0].text, "second time lucky");
  EXPECT_EQ(entries[0].error, std::nullopt);
  EXPECT_EQ(entries[0].duration_ms, 2000u);
  const auto uploads = p.backend().uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[1].file, uploads[0].file);  // the same WAV, kept from the dictation
  EXPECT_EQ(uploads[1].fields.at("prompt"), uploads[0].fields.at("prompt"));
  p.invoke(
      "cmd_can_retry", {{"id", id}}, [&](std::string r) { can_retry = r; }, [](std::string) {});
  EXPECT_EQ(can_retry, "false");
  // One event for the failed entry, one for its correction.
  EXPECT_EQ(p.desktop().sent("history-changed").size(), 2u);
}

// A newcomer's first dictation, made before signing in, is not lost: once signed in,
// Resend transcribes the kept recording into the failed entry.
TEST(Dictation, SpeechRecordedWhileSignedOutIsTranscribedByAResendAfterSigningIn) {
  RunningProgram p;
  p.start();
  // The program starts with a signed-in user, so the test has to sign out first.
  ASSERT_EQ(answer_of(p, "cmd_logout", nlohmann::json::object()), "null");
  ASSERT_NO_FATAL_FAILURE(dictate_two_seconds_failing(p));
  auto entries = p.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].error, "Not signed in — open Settings to sign in");
  const std::uint64_t id = entries[0].id;
  // The dictation failed before any upload, so the single upload counted at the end is the
  // resend's.
  EXPECT_TRUE(p.backend().uploads().empty());

  EXPECT_EQ(answer_of(p, "cmd_can_retry", {{"id", id}}), "true");

  p.service().add_user(kEmail, "correct horse", kEmail);
  // The command answers with the e-mail as a JSON string; dump() adds the same quotes to the
  // expected value.
  ASSERT_EQ(answer_of(p, "cmd_login", {{"email", kEmail}, {"password", "correct horse"}}),
            nlohmann::json(kEmail).dump());
  p.backend().set_transcript("my very first words");
  EXPECT_EQ(answer_of(p, "cmd_retry_transcription", {{"id", id}}), R"("my very first words")");

  entries = p.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, id);
  EXPECT_EQ(entries[0].text, "my very first words");
  EXPECT_EQ(entries[0].error, std::nullopt);
  EXPECT_EQ(entries[0].duration_ms, 2000u);
  const auto uploads = p.backend().uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].refusal, "");
  // 2000 ms x 16 samples.
  EXPECT_EQ(uploads[0].wav_samples, 32'000u);  // the two seconds said while signed out
  EXPECT_EQ(uploads[0].duration_header, "2000");
  EXPECT_EQ(answer_of(p, "cmd_can_retry", {{"id", id}}), "false");
}

}  // namespace
}  // namespace quorbel::dictation_testing
