/*
 * Gives the events, modes, actions and states of dictation their log text. Plain enumerators map
 * to string literals, so those views stay valid for the whole run, while the state and the action
 * list are built as new strings from the same names. No switch has a default label, which lets a
 * compiler that checks enum switches point out an enumerator added without a name.
 */
#include "orchestrator/dictation_event.h"

namespace quorbel::orchestrator {

std::string_view debug_name(DictationEvent event) {
  switch (event) {
    case DictationEvent::CtrlWinPress: return "CtrlWinPress";
    case DictationEvent::CtrlWinRelease: return "CtrlWinRelease";
    case DictationEvent::SpacePressWhileCtrlWinHeld: return "SpacePressWhileCtrlWinHeld";
    case DictationEvent::GraceTimerExpired: return "GraceTimerExpired";
    case DictationEvent::TranscriptionFinished: return "TranscriptionFinished";
    case DictationEvent::TranscriptionFailed: return "TranscriptionFailed";
    case DictationEvent::CancelClicked: return "CancelClicked";
    case DictationEvent::RecordingLimitReached: return "RecordingLimitReached";
  }
  // Reached only by a value that matches no enumerator; it keeps the function from running off its
  // end.
  return "?";
}

std::string_view debug_name(RecordingMode mode) {
  switch (mode) {
    case RecordingMode::PushToTalkGrace: return "PushToTalkGrace";
    case RecordingMode::PushToTalk: return "PushToTalk";
    case RecordingMode::Toggle: return "Toggle";
  }
  return "?";
}

std::string_view debug_name(Action action) {
  switch (action) {
    case Action::StartRecording: return "StartRecording";
    case Action::StopAndTranscribe: return "StopAndTranscribe";
    case Action::DiscardRecording: return "DiscardRecording";
    case Action::StartGraceTimer: return "StartGraceTimer";
    case Action::PlayBusyBeep: return "PlayBusyBeep";
    case Action::Nothing: return "Nothing";
  }
  return "?";
}

std::string debug_text(const DictationState& state) {
  switch (state.kind) {
    case DictationState::Kind::Idle: return "Idle";
    case DictationState::Kind::Transcribing: return "Transcribing";
    // Recording alone leaves the switch, because its text also needs the mode; the other kinds
    // ignore that field.
    case DictationState::Kind::Recording: break;
  }
  std::string out = "Recording(";
  out += debug_name(state.mode);
  out += ')';
  return out;
}

std::string debug_text(const std::vector<Action>& actions) {
  std::string out = "[";
  for (std::size_t i = 0; i < actions.size(); ++i) {
    // The separator goes before every element but the first, so one action prints as "[Nothing]"
    // and an empty list as "[]".
    if (i > 0) out += ", ";
    out += debug_name(actions[i]);
  }
  out += ']';
  return out;
}

}  // namespace quorbel::orchestrator
