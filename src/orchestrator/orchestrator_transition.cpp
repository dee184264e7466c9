/*
 * Decides what each dictation event does in each state, as a pure function of the two. The entry
 * point picks a helper by the state's kind, and the helper returns the next state with the actions
 * to run. Nothing is carried out or remembered here, so the caller must store the next state and
 * perform the actions itself.
 */
#include "orchestrator/orchestrator_transition.h"

namespace quorbel::orchestrator {

namespace {

using Ev = DictationEvent;
using Mode = RecordingMode;

// Keeps the state and still names one action, so the list is never empty, even when nothing
// happens.
Transition stay(DictationState s, Action a) { return {s, {a}}; }

Transition from_idle(DictationState s, Ev e) {
  switch (e) {
    case Ev::CtrlWinPress:
      return {DictationState::recording(Mode::PushToTalkGrace),
              {Action::StartRecording, Action::StartGraceTimer}};
    case Ev::SpacePressWhileCtrlWinHeld:
      return {DictationState::recording(Mode::Toggle), {Action::StartRecording}};
    // Late events land here harmlessly, such as the grace timer of a recording that was cancelled
    // before it expired.
    default: return stay(s, Action::Nothing);
  }
}

Transition from_recording(DictationState s, Ev e) {
  const DictationState transcribing = DictationState::transcribing();
  // Cancel and the length limit are settled before the mode is looked at, so they act alike in all
  // three modes.
  if (e == Ev::CancelClicked) return {DictationState::idle(), {Action::DiscardRecording}};
  if (e == Ev::RecordingLimitReached) return {transcribing, {Action::StopAndTranscribe}};
  switch (s.mode) {
    case Mode::PushToTalkGrace:
      switch (e) {
        case Ev::CtrlWinRelease: return {transcribing, {Action::StopAndTranscribe}};
        case Ev::SpacePressWhileCtrlWinHeld:
          // The capture is already running, so latching only changes the mode. The release that
          // follows, and the timer still pending, are then ignored by Toggle.
          return {DictationState::recording(Mode::Toggle), {Action::Nothing}};
        case Ev::GraceTimerExpired:
          // From here on a toggle press no longer latches; only the release, a cancel or the limit
          // ends the recording.
          return {DictationState::recording(Mode::PushToTalk), {Action::Nothing}};
        default: return stay(s, Action::Nothing);
      }
    case Mode::PushToTalk:
      if (e == Ev::CtrlWinRelease) return {transcribing, {Action::StopAndTranscribe}};
      return stay(s, Action::Nothing);
    case Mode::Toggle:
      if (e == Ev::CtrlWinPress || e == Ev::SpacePressWhileCtrlWinHeld) {
        return {transcribing, {Action::StopAndTranscribe}};
      }
      return stay(s, Action::Nothing);
  }
  return stay(s, Action::Nothing);
}

Transition from_transcribing(DictationState s, Ev e) {
  if (e == Ev::TranscriptionFinished || e == Ev::TranscriptionFailed) {
    return {DictationState::idle(), {Action::Nothing}};
  }
  // Must stay ahead of the last line, which would answer it with a beep.
  if (e == Ev::RecordingLimitReached) return stay(s, Action::Nothing);
  return stay(s, Action::PlayBusyBeep);
}

}  // namespace

Transition orchestrator_transition(DictationState state, DictationEvent event) {
  switch (state.kind) {
    case DictationState::Kind::Idle: return from_idle(state, event);
    case DictationState::Kind::Recording: return from_recording(state, event);
    case DictationState::Kind::Transcribing: return from_transcribing(state, event);
  }
  return stay(state, Action::Nothing);
}

}  // namespace quorbel::orchestrator
