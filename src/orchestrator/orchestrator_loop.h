// The orchestrator: the one thread that owns a dictation while it is recorded. It takes
// every DictationEvent from the orchestrator's channel in arrival order, asks the
// transition table for the next state and the actions, logs the transition and carries
// the actions out: the capture, the indicator window, the recording tick, the grace
// timer, the cues, the "mode-change" event and the hand-over of the samples to one
// transcription worker. A recording that reaches kDictationLimit (recording_tick.h) is
// stopped as if the key were released, with an info line saying so. A recording's start
// asks for the indicator before anything else (the settings, the start cue, the device),
// and closes it again when the capture cannot start. The set-up step
// assembles the dependencies and the services (the worker, how helpers start) and hands
// them to start_orchestrator once.
//
// Log events use the target merlisk::orchestrator.
//
// Threads: start_orchestrator runs on the main thread (the hotkey service is made there).
// The loop runs on a service thread of the application (framework/service_threads.h);
// stopping the service threads closes its channel, which ends it. An Orchestrator is used
// by one thread only (the loop's); everything it starts (cue, tick, grace timer, worker)
// goes through the services' start_helper (the task pool in the program) and talks back
// only through the channel or the capture's shared values. The indicator callbacks post
// their work to the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "audio/capture.h"
#include "framework/page_events.h"
#include "hotkey/hotkey_forwarder.h"
#include "hotkey/hotkey_registry.h"
#include "orchestrator/dictation_event.h"
#include "orchestrator/orchestrator_handle.h"
#include "platform/audio_input.h"
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "support/channel.h"
#include "support/result.h"

namespace quorbel::orchestrator {

// What the orchestrator uses; everything referred to must outlive it and the helpers it
// starts.
struct OrchestratorDeps {
  platform::AudioInput& audio_input;
  // The cues.
  platform::AudioOutput& audio_output;
  platform::Clock& clock;
  // settings.json, read afresh at each recording's start.
  std::filesystem::path settings_path;
  // "mode-change" and the recording tick.
  PageEvents events;
  // The recording indicator, reached through the main thread; each returns at once.
  std::function<void()> show_indicator;
  std::function<void()> hide_indicator;
};

// The body of a transcription worker: a sender of the channel on which it reports its
// outcome, the 16 kHz mono samples and the recording's length in ms.
using TranscriptionWorker =
    std::function<void(ChannelPtr<DictationEvent> sender, std::vector<std::int16_t> samples,
                       std::uint64_t duration_ms)>;

// The threads the actions start.
enum class Helper : std::uint8_t { Cue, RecordingTick, GraceTimer, Worker };

// Starts `body` on a thread of its own that nobody joins; false when the thread could not
// be started (the body then never runs).
using HelperStarter = std::function<bool(Helper helper, std::function<void()> body)>;

struct OrchestratorServices {
  TranscriptionWorker worker;
  HelperStarter start_helper;
};

// The dictation event a hotkey press stands for: PushToTalkDown is CtrlWinPress,
// PushToTalkUp CtrlWinRelease, ToggleDown SpacePressWhileCtrlWinHeld.
DictationEvent dictation_event_for(hotkey::HotkeyPress press);

class Orchestrator {
 public:
  // `sender` is the loop's own sender, of which the started threads get copies.
  Orchestrator(OrchestratorDeps deps, ChannelPtr<DictationEvent> sender,
               OrchestratorServices services);
  Orchestrator(const Orchestrator&) = delete;
  Orchestrator& operator=(const Orchestrator&) = delete;
  // Drops a capture still held, which stops it.
  ~Orchestrator();

  // One event: the transition, its "state transition" line, every action in order, then
  // the next state becomes current.
  void handle(DictationEvent event);

  DictationState state() const { return state_; }
  bool capturing() const { return capture_.has_value(); }

 private:
  void start_recording();
  void stop_and_transcribe();
  void discard_recording();
  void start_cue();
  void hide_indicator();

  OrchestratorDeps deps_;
  ChannelPtr<DictationEvent> sender_;
  OrchestratorServices services_;
  DictationState state_ = DictationState::idle();
  std::optional<audio::CaptureHandle> capture_;
  // Set together with the capture; cleared by the stop and the discard.
  std::optional<std::chrono::steady_clock::time_point> started_;
};

// The body of the orchestrator thread: handles every event of `channel` until it is
// closed (the loop itself holds a sender, so in the program that never happens).
void orchestrator_loop(OrchestratorDeps deps, ChannelPtr<DictationEvent> channel,
                       OrchestratorServices services);

// Reads settings.json (the defaults when it cannot be read), creates the channel,
// registers the push-to-talk and toggle hotkeys and starts the hotkey forwarder, whose
// presses become dictation events on the channel (see hotkey/hotkey_registry.h), then
// starts the orchestrator thread over `deps` and `services` as a service thread of
// `hotkeys`. Fails when the hotkey service cannot be created; then no thread is started.
Result<OrchestratorHandle> start_orchestrator(const OrchestratorDeps& deps,
                                              const hotkey::HotkeyDeps& hotkeys,
                                              OrchestratorServices services);

}  // namespace quorbel::orchestrator
