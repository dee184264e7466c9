/*
 * Checks the step that maps a state and an event to a next state and a list of actions. A
 * hand-written table supplies the expected result for each pair, and two tests walk it: one
 * compares whole cells, the other the length of the action lists. The last test chains steps,
 * feeding each next state into the following call, to show where realistic event orders end up.
 */
#include "orchestrator/orchestrator_transition.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace quorbel::orchestrator {
namespace {

using A = Action;
using E = DictationEvent;
using M = RecordingMode;

// These five states are the rows of the table; with eight events they give 5 x 8 = 40 cells. A new
// recording mode or event needs new cells and a new total below.
constexpr DictationState kIdle = DictationState::idle();
constexpr DictationState kGrace = DictationState::recording(M::PushToTalkGrace);
constexpr DictationState kHeld = DictationState::recording(M::PushToTalk);
constexpr DictationState kToggle = DictationState::recording(M::Toggle);
constexpr DictationState kBusy = DictationState::transcribing();

// One cell: the first two fields are the input, the last two the expected output.
struct Case {
  DictationState state;
  DictationEvent event;
  DictationState next;
  std::vector<Action> actions;
};

// Every one of the 40 cells, written out from the table rather than derived.
const std::vector<Case>& all_cells() {
  // A cell with nothing to do holds Nothing, not an empty list. While transcribing, the answer is
  // a busy beep except for the two transcription results and the recording limit, which stay
  // silent. Built once on first use, so both tests read the same list.
  static const std::vector<Case> cases = {
      // CtrlWinPress
      {kIdle, E::CtrlWinPress, kGrace, {A::StartRecording, A::StartGraceTimer}},
      {kGrace, E::CtrlWinPress, kGrace, {A::Nothing}},
      {kHeld, E::CtrlWinPress, kHeld, {A::Nothing}},
      {kToggle, E::CtrlWinPress, kBusy, {A::StopAndTranscribe}},
      {kBusy, E::CtrlWinPress, kBusy, {A::PlayBusyBeep}},
      // CtrlWinRelease
      {kIdle, E::CtrlWinRelease, kIdle, {A::Nothing}},
      {kGrace, E::CtrlWinRelease, kBusy, {A::StopAndTranscribe}},
      {kHeld, E::CtrlWinRelease, kBusy, {A::StopAndTranscribe}},
      {kToggle, E::CtrlWinRelease, kToggle, {A::Nothing}},
      {kBusy, E::CtrlWinRelease, kBusy, {A::PlayBusyBeep}},
      // SpacePressWhileCtrlWinHeld
      {kIdle, E::SpacePressWhileCtrlWinHeld, kToggle, {A::StartRecording}},
      {kGrace, E::SpacePressWhileCtrlWinHeld, kToggle, {A::Nothing}},
      {kHeld, E::SpacePressWhileCtrlWinHeld, kHeld, {A::Nothing}},
      {kToggle, E::SpacePressWhileCtrlWinHeld, kBusy, {A::StopAndTranscribe}},
      {kBusy, E::SpacePressWhileCtrlWinHeld, kBusy, {A::PlayBusyBeep}},
      // GraceTimerExpired
      {kIdle, E::GraceTimerExpired, kIdle, {A::Nothing}},
      {kGrace, E::GraceTimerExpired, kHeld, {A::Nothing}},
      {kHeld, E::GraceTimerExpired, kHeld, {A::Nothing}},
      {kToggle, E::GraceTimerExpired, kToggle, {A::Nothing}},
      {kBusy, E::GraceTimerExpired, kBusy, {A::PlayBusyBeep}},
      // TranscriptionFinished
      {kIdle, E::TranscriptionFinished, kIdle, {A::Nothing}},
      {kGrace, E::TranscriptionFinished, kGrace, {A::Nothing}},
      {kHeld, E::TranscriptionFinished, kHeld, {A::Nothing}},
      {kToggle, E::TranscriptionFinished, kToggle, {A::Nothing}},
      {kBusy, E::TranscriptionFinished, kIdle, {A::Nothing}},
      // TranscriptionFailed
      {kIdle, E::TranscriptionFailed, kIdle, {A::Nothing}},
      {kGrace, E::TranscriptionFailed, kGrace, {A::Nothing}},
      {kHeld, E::TranscriptionFailed, kHeld, {A::Nothing}},
      {kToggle, E::TranscriptionFailed, kToggle, {A::Nothing}},
      {kBusy, E::TranscriptionFailed, kIdle, {A::Nothing}},
      // CancelClicked
      {kIdle, E::CancelClicked, kIdle, {A::Nothing}},
      {kGrace, E::CancelClicked, kIdle, {A::DiscardRecording}},
      {kHeld, E::CancelClicked, kIdle, {A::DiscardRecording}},
      {kToggle, E::CancelClicked, kIdle, {A::DiscardRecording}},
      {kBusy, E::CancelClicked, kBusy, {A::PlayBusyBeep}},
      // RecordingLimitReached
      {kIdle, E::RecordingLimitReached, kIdle, {A::Nothing}},
      {kGrace, E::RecordingLimitReached, kBusy, {A::StopAndTranscribe}},
      {kHeld, E::RecordingLimitReached, kBusy, {A::StopAndTranscribe}},
      {kToggle, E::RecordingLimitReached, kBusy, {A::StopAndTranscribe}},
      {kBusy, E::RecordingLimitReached, kBusy, {A::Nothing}},
  };
  return cases;
}

TEST(OrchestratorTransition, EveryCellGivesItsNextStateAndActions) {
  // Collects the pairs visited. A cell entered twice takes one place here, so a duplicate that
  // hides a forgotten pair makes the total fall short of 40.
  std::set<std::pair<std::string, int>> seen;
  for (const Case& c : all_cells()) {
    SCOPED_TRACE(debug_text(c.state) + " + " + std::string(debug_name(c.event)));
    seen.emplace(debug_text(c.state), static_cast<int>(c.event));
    const Transition t = orchestrator_transition(c.state, c.event);
    // Comparing the texts first puts readable state names into a failure message; the equality
    // check after it tests the value itself.
    EXPECT_EQ(debug_text(t.next), debug_text(c.next));
    EXPECT_TRUE(t.next == c.next);
    // The order of actions counts too: StartRecording must come before StartGraceTimer.
    EXPECT_EQ(t.actions, c.actions);
  }
  EXPECT_EQ(seen.size(), 40u) << "the table must cover every (state, event) pair once";
}

TEST(OrchestratorTransition, OnlyIdlePushToTalkPressYieldsTwoActions) {
  for (const Case& c : all_cells()) {
    SCOPED_TRACE(debug_text(c.state) + " + " + std::string(debug_name(c.event)));
    const auto actions = orchestrator_transition(c.state, c.event).actions;
    // The expected length depends on the input pair alone. A press of Space from idle also starts
    // a recording, but with no grace timer, so it yields one action.
    const bool two = c.state.is_idle() && c.event == E::CtrlWinPress;
    EXPECT_EQ(actions.size(), two ? 2u : 1u);
  }
}

// The sequence test below relies on this, since it starts from a default-built state.
TEST(OrchestratorTransition, DefaultStateIsIdle) { EXPECT_TRUE(DictationState{} == kIdle); }

// Sequences as the orchestrator feeds them: each step's state is the previous step's
// next state.
TEST(OrchestratorTransition, EventSequencesEndWhereTheyShould) {
  // Timer and worker events can arrive after the state they were meant for has passed, which
  // single cells do not show in context.
  struct Seq {
    const char* name;
    std::vector<DictationEvent> events;
    DictationState end;
    std::vector<Action> last_actions;
  };
  // For example, the first row goes Idle, Recording(PushToTalkGrace), Transcribing, and the late
  // timer then leaves Transcribing in place with a beep. In the second row the worker has already
  // brought the state back to Idle, so the same late timer does nothing.
  const std::vector<Seq> seqs = {
      {"quick tap, grace timer arrives while transcribing",
       {E::CtrlWinPress, E::CtrlWinRelease, E::GraceTimerExpired},
       kBusy,
       {A::PlayBusyBeep}},
      {"quick tap, worker done before the grace timer",
       {E::CtrlWinPress, E::CtrlWinRelease, E::TranscriptionFinished, E::GraceTimerExpired},
       kIdle,
       {A::Nothing}},
      {"held past grace, toggle ignored, release stops",
       {E::CtrlWinPress, E::GraceTimerExpired, E::SpacePressWhileCtrlWinHeld, E::CtrlWinRelease},
       kBusy,
       {A::StopAndTranscribe}},
      {"latched by toggle within grace, release ignored",
       {E::CtrlWinPress, E::SpacePressWhileCtrlWinHeld, E::CtrlWinRelease, E::GraceTimerExpired},
       kToggle,
       {A::Nothing}},
      {"push-to-talk press stops a toggle recording, its release is busy",
       {E::SpacePressWhileCtrlWinHeld, E::CtrlWinPress, E::CtrlWinRelease},
       kBusy,
       {A::PlayBusyBeep}},
      {"cancel while transcribing keeps transcribing, failure returns to idle",
       {E::CtrlWinPress, E::CtrlWinRelease, E::CancelClicked, E::TranscriptionFailed},
       kIdle,
       {A::Nothing}},
  };
  for (const Seq& s : seqs) {
    SCOPED_TRACE(s.name);
    DictationState state;
    std::vector<Action> last;
    for (DictationEvent e : s.events) {
      Transition t = orchestrator_transition(state, e);
      state = t.next;
      // Overwritten at each step, so what remains is the action list of the final event. The
      // earlier lists are covered by the table.
      last = std::move(t.actions);
    }
    EXPECT_EQ(debug_text(state), debug_text(s.end));
    EXPECT_EQ(last, s.last_actions);
  }
}

}  // namespace
}  // namespace quorbel::orchestrator
