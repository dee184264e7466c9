/*
 * Pins the printed forms and the equality of the dictation events, states and actions. Other tests
 * compare states through debug_text, so a changed spelling there would change what those
 * comparisons and their failure messages show. The cases are plain tables, and a trace names the
 * row that failed.
 */
#include "orchestrator/dictation_event.h"

#include <gtest/gtest.h>

namespace quorbel::orchestrator {
namespace {

TEST(DictationDebugForms, NamesAndNumberingAreFixed) {
  struct Case {
    DictationEvent event;
    int number;
    const char* name;
  };
  const Case cases[] = {
      {DictationEvent::CtrlWinPress, 0, "CtrlWinPress"},
      {DictationEvent::CtrlWinRelease, 1, "CtrlWinRelease"},
      {DictationEvent::SpacePressWhileCtrlWinHeld, 2, "SpacePressWhileCtrlWinHeld"},
      {DictationEvent::GraceTimerExpired, 3, "GraceTimerExpired"},
      {DictationEvent::TranscriptionFinished, 4, "TranscriptionFinished"},
      {DictationEvent::TranscriptionFailed, 5, "TranscriptionFailed"},
      {DictationEvent::CancelClicked, 6, "CancelClicked"},
      {DictationEvent::RecordingLimitReached, 7, "RecordingLimitReached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The number comes from the enumerator's position or value, so inserting or reordering events
    // breaks this line even when the names still match.
    EXPECT_EQ(static_cast<int>(c.event), c.number);
    EXPECT_EQ(debug_name(c.event), c.name);
  }
}

TEST(DictationDebugForms, StatesPrintWithTheirMode) {
  struct Case {
    DictationState state;
    const char* text;
  };
  // The mode appears in brackets for recording states alone; Idle and Transcribing print as a bare
  // word.
  const Case cases[] = {
      {DictationState::idle(), "Idle"},
      {DictationState::recording(RecordingMode::PushToTalkGrace), "Recording(PushToTalkGrace)"},
      {DictationState::recording(RecordingMode::PushToTalk), "Recording(PushToTalk)"},
      {DictationState::recording(RecordingMode::Toggle), "Recording(Toggle)"},
      {DictationState::transcribing(), "Transcribing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(debug_text(c.state), c.text);
  }
}

TEST(DictationDebugForms, ActionListsAreBracketedAndCommaSeparated) {
  struct Case {
    std::vector<Action> actions;
    const char* text;
  };
  // An empty list prints as "[]", which keeps it distinct from a list holding the explicit Nothing
  // action.
  const Case cases[] = {
      {{Action::StartRecording, Action::StartGraceTimer}, "[StartRecording, StartGraceTimer]"},
      {{Action::StopAndTranscribe}, "[StopAndTranscribe]"},
      {{Action::DiscardRecording}, "[DiscardRecording]"},
      {{Action::PlayBusyBeep}, "[PlayBusyBeep]"},
      {{Action::Nothing}, "[Nothing]"},
      {{}, "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(debug_text(c.actions), c.text);
  }
}

TEST(DictationStateValue, EqualityIgnoresModeOutsideRecording) {
  // The right side is built by hand with Toggle, a mode that has no meaning while idle, and must
  // still equal idle(). Two recording states with different modes must differ.
  EXPECT_TRUE(DictationState::idle() ==
              (DictationState{DictationState::Kind::Idle, RecordingMode::Toggle}));
  EXPECT_FALSE(DictationState::recording(RecordingMode::Toggle) ==
               DictationState::recording(RecordingMode::PushToTalk));
  EXPECT_FALSE(DictationState::idle() == DictationState::transcribing());
}

}  // namespace
}  // namespace quorbel::orchestrator
