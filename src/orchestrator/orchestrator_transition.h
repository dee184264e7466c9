// The dictation state machine: one pure function from (state, event) to the next state
// and the actions to carry out, in order. It does nothing else: no I/O, no logging, no
// clock, no shared state. All timing lives with the producers of the events (the grace
// timer, the transcription worker); the orchestrator thread calls this once per event,
// before it carries out any action of that event.
//
// The complete table ("stay" keeps the state; every cell has exactly one action except
// Idle + CtrlWinPress, which has two):
//
//   event \ state          | Idle                  | Rec(PushToTalkGrace) | Rec(PushToTalk)      |
//   Rec(Toggle)          | Transcribing
//   -----------------------+-----------------------+----------------------+----------------------+----------------------+-------------------
//   CtrlWinPress           | Rec(PushToTalkGrace): | stay: Nothing        | stay: Nothing        |
//   Transcribing:        | stay: PlayBusyBeep
//                          | StartRecording,       |                      |                      |
//                          StopAndTranscribe    | | StartGraceTimer       |                      |
//                          |                      |
//   CtrlWinRelease         | stay: Nothing         | Transcribing:        | Transcribing:        |
//   stay: Nothing        | stay: PlayBusyBeep
//                          |                       | StopAndTranscribe    | StopAndTranscribe    |
//                          |
//   SpacePressWhile...Held | Rec(Toggle):          | Rec(Toggle): Nothing | stay: Nothing        |
//   Transcribing:        | stay: PlayBusyBeep
//                          | StartRecording        |                      |                      |
//                          StopAndTranscribe    |
//   GraceTimerExpired      | stay: Nothing         | Rec(PushToTalk):     | stay: Nothing        |
//   stay: Nothing        | stay: PlayBusyBeep
//                          |                       | Nothing              |                      |
//                          |
//   TranscriptionFinished  | stay: Nothing         | stay: Nothing        | stay: Nothing        |
//   stay: Nothing        | Idle: Nothing TranscriptionFailed    | stay: Nothing         | stay:
//   Nothing        | stay: Nothing        | stay: Nothing        | Idle: Nothing CancelClicked |
//   stay: Nothing         | Idle: DiscardRec...  | Idle: DiscardRec...  | Idle: DiscardRec...  |
//   stay: PlayBusyBeep RecordingLimitReached  | stay: Nothing         | Transcribing:        |
//   Transcribing:        | Transcribing:        | stay: Nothing
//                          |                       | StopAndTranscribe    | StopAndTranscribe    |
//                          StopAndTranscribe    |
//
// A tap shorter than the grace period still stops and transcribes (the worker drops it
// as accidental later); a cancel never aborts a running transcription; a recording that
// reaches its length limit ends as if the key were released, whatever its mode; while
// transcribing, everything the user does answers with the busy cue.
#pragma once

#include <vector>

#include "orchestrator/dictation_event.h"

namespace quorbel::orchestrator {

struct Transition {
  DictationState next;
  std::vector<Action> actions;  // never empty; `Nothing` stands alone
};

// Total over every (state, event) pair; never fails. Thread-safe (pure).
Transition orchestrator_transition(DictationState state, DictationEvent event);

}  // namespace quorbel::orchestrator
