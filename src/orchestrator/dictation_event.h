// The vocabulary of dictation: the events that drive it, the state it is in and the
// actions a transition asks for. Every input that can start, end, cancel or conclude
// a dictation arrives as a `DictationEvent`; the orchestrator thread hands its current
// `DictationState` and the event to `orchestrator_transition`
// ("orchestrator/orchestrator_transition.h") and carries the returned actions out.
//
// All types here are small values, copied freely. The debug forms are what the
// "state transition" log line prints; they never change with the configured hotkeys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::orchestrator {

// Numbered 0 to 7 in declaration order. The names stay fixed whatever hotkeys the user
// configured: `CtrlWinPress` is any push-to-talk press, `SpacePressWhileCtrlWinHeld`
// any toggle press.
enum class DictationEvent : std::uint8_t {
  CtrlWinPress,                // push-to-talk hotkey went down (hotkey forwarder)
  CtrlWinRelease,              // push-to-talk hotkey came up (hotkey forwarder)
  SpacePressWhileCtrlWinHeld,  // toggle hotkey went down (hotkey forwarder)
  GraceTimerExpired,           // 200 ms after a StartGraceTimer action (grace timer)
  TranscriptionFinished,       // the worker ended normally, typed, stored or discarded
  TranscriptionFailed,         // the worker ended without a transcript
  CancelClicked,               // the indicator's cancel control
  RecordingLimitReached,       // the recording reached kDictationLimit (recording tick)
};

// How the current recording is held.
enum class RecordingMode : std::uint8_t {
  PushToTalkGrace,  // push-to-talk down, grace period still running; a toggle press latches
  PushToTalk,       // held past the grace period; the release ends the recording
  Toggle,           // latched; the next push-to-talk or toggle press ends it
};

enum class Action : std::uint8_t {
  StartRecording,
  StopAndTranscribe,
  DiscardRecording,
  StartGraceTimer,
  PlayBusyBeep,
  Nothing,
};

// Idle, Recording(mode) or Transcribing. `mode` means something only while recording;
// the constructors keep it at PushToTalkGrace otherwise so that == compares the state
// alone.
struct DictationState {
  enum class Kind : std::uint8_t { Idle, Recording, Transcribing };

  Kind kind = Kind::Idle;
  RecordingMode mode = RecordingMode::PushToTalkGrace;

  static constexpr DictationState idle() { return {Kind::Idle, RecordingMode::PushToTalkGrace}; }
  static constexpr DictationState recording(RecordingMode m) { return {Kind::Recording, m}; }
  static constexpr DictationState transcribing() {
    return {Kind::Transcribing, RecordingMode::PushToTalkGrace};
  }

  constexpr bool is_idle() const { return kind == Kind::Idle; }
  constexpr bool is_recording() const { return kind == Kind::Recording; }
  constexpr bool is_transcribing() const { return kind == Kind::Transcribing; }

  friend constexpr bool operator==(const DictationState& a, const DictationState& b) {
    return a.kind == b.kind && (a.kind != Kind::Recording || a.mode == b.mode);
  }
};

// Debug forms: a value prints as its name ("CtrlWinPress", "StopAndTranscribe",
// "Idle", "Transcribing"); a recording state as "Recording(PushToTalkGrace)"; an action
// list as "[StartRecording, StartGraceTimer]". Defined in dictation_event.cpp.
std::string_view debug_name(DictationEvent event);
std::string_view debug_name(RecordingMode mode);
std::string_view debug_name(Action action);
std::string debug_text(const DictationState& state);
std::string debug_text(const std::vector<Action>& actions);

}  // namespace quorbel::orchestrator
