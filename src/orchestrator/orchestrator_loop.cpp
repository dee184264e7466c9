#include "orchestrator/orchestrator_loop.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "orchestrator/grace_timer.h"
#include "orchestrator/orchestrator_transition.h"
#include "orchestrator/recording_tick.h"
#include "records/settings.h"
#include "sounds/sound_cue.h"
#include "support/log.h"

namespace quorbel::orchestrator {

namespace {

constexpr std::string_view kTarget = "merlisk::orchestrator";

// Each user of a setting reads settings.json afresh; one that cannot be read counts as
// the defaults, without a word.
Settings current_settings(const std::filesystem::path& settings_path) {
  return load_settings(settings_path).value_or(default_settings());
}

}  // namespace

DictationEvent dictation_event_for(hotkey::HotkeyPress press) {
  switch (press) {
    case hotkey::HotkeyPress::PushToTalkDown: return DictationEvent::CtrlWinPress;
    case hotkey::HotkeyPress::PushToTalkUp: return DictationEvent::CtrlWinRelease;
    case hotkey::HotkeyPress::ToggleDown: return DictationEvent::SpacePressWhileCtrlWinHeld;
  }
  return DictationEvent::CtrlWinPress;
}

Orchestrator::Orchestrator(OrchestratorDeps deps, ChannelPtr<DictationEvent> sender,
                           OrchestratorServices services)
    : deps_(std::move(deps)), sender_(std::move(sender)), services_(std::move(services)) {}

Orchestrator::~Orchestrator() = default;

void Orchestrator::handle(DictationEvent event) {
  if (event == DictationEvent::RecordingLimitReached) {
    // The tick of a recording that has ended since may still report its limit; only
    // the recording that has reached it now is stopped.
    if (!started_ || deps_.clock.steady_now() - *started_ < kDictationLimit) return;
    const auto limit_s = std::chrono::duration_cast<std::chrono::seconds>(kDictationLimit);
    log::info(kTarget, "dictation reached its length limit; stopping as if the key were released",
              {{"limit_s", static_cast<long long>(limit_s.count())}});
  }
  Transition t = orchestrator_transition(state_, event);
  log::info(
      kTarget, "state transition",
      {log::display("state", debug_text(state_)),
       log::display("event", std::string(debug_name(event))),
       log::display("next", debug_text(t.next)), log::display("actions", debug_text(t.actions))});
  for (Action action : t.actions) {
    switch (action) {
      case Action::StartRecording: start_recording(); break;
      case Action::StopAndTranscribe: stop_and_transcribe(); break;
      case Action::DiscardRecording: discard_recording(); break;
      case Action::StartGraceTimer:
        services_.start_helper(Helper::GraceTimer, [sender = sender_, clock = &deps_.clock] {
          grace_timer_thread(sender, *clock);
        });
        break;
      case Action::PlayBusyBeep: start_cue(); break;
      case Action::Nothing: break;
    }
  }
  state_ = t.next;
}

void Orchestrator::start_cue() {
  services_.start_helper(Helper::Cue, [output = &deps_.audio_output, clock = &deps_.clock] {
    sounds::sound_playback_thread(*output, *clock);
  });
}

void Orchestrator::hide_indicator() {
  if (deps_.hide_indicator) deps_.hide_indicator();
}

void Orchestrator::start_recording() {
  log::info(kTarget, "Action::StartRecording");
  // The window opens on the main thread while this one reads the settings and opens the
  // device (several round trips to the sound server): shown first, the indicator does not
  // wait for them.
  if (deps_.show_indicator) deps_.show_indicator();
  const Settings settings = current_settings(deps_.settings_path);
  if (settings.beep_on_start) start_cue();

  Result<audio::CaptureHandle> capture =
      audio::capture_start_mic(deps_.audio_input, settings.microphone_id);
  if (!capture.ok()) {
    // The state stays a recording one, so the stop hands an empty recording to the
    // worker, which reports it as failed; nothing is shown meanwhile.
    log::error(kTarget, "failed to start capture", {{"e", capture.error_text()}});
    hide_indicator();
    return;
  }
  capture_.reset();  // a capture still held is replaced, its samples discarded
  capture_.emplace(std::move(*capture));
  const auto started = deps_.clock.steady_now();
  started_ = started;
  std::shared_ptr<const audio::CaptureShared> shared = capture_->shared();
  services_.start_helper(Helper::RecordingTick, [clock = &deps_.clock, events = deps_.events,
                                                 started, shared, sender = sender_] {
    recording_tick_thread(*clock, events, started, shared, sender);
  });
  log::info(kTarget, "capture started, indicator opened");
}

void Orchestrator::stop_and_transcribe() {
  log::info(kTarget, "Action::StopAndTranscribe");
  // Before the capture stops, so the indicator shows the transcribing look at once.
  (void)deps_.events.emit("mode-change", R"({"state":"transcribing"})");

  std::vector<std::int16_t> samples;
  if (capture_) {
    samples = audio::capture_stop(std::move(*capture_));
    capture_.reset();
  }
  std::uint64_t duration_ms = 0;
  if (started_) {
    const auto elapsed = deps_.clock.steady_now() - *started_;
    duration_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 0));
  }
  log::info(kTarget, "stopped capture; spawning transcription",
            {{"sample_count", static_cast<unsigned long long>(samples.size())},
             {"duration_ms", static_cast<unsigned long long>(duration_ms)}});

  const bool started = services_.start_helper(
      Helper::Worker,
      [worker = services_.worker, sender = sender_, samples = std::move(samples),
       duration_ms]() mutable { worker(std::move(sender), std::move(samples), duration_ms); });
  if (!started) {
    // Without a worker nothing would ever leave Transcribing: end the dictation as the
    // worker would have ended a failed one.
    hide_indicator();
    (void)sender_->send(DictationEvent::TranscriptionFailed);
  }
  started_.reset();
}

void Orchestrator::discard_recording() {
  if (capture_) {
    (void)audio::capture_stop(std::move(*capture_));
    capture_.reset();
  }
  hide_indicator();
  started_.reset();
}

void orchestrator_loop(OrchestratorDeps deps, ChannelPtr<DictationEvent> channel,
                       OrchestratorServices services) {
  Orchestrator orchestrator(std::move(deps), channel, std::move(services));
  while (std::optional<DictationEvent> event = channel->recv()) orchestrator.handle(*event);
  // Closed: the orchestrator goes out of scope here and drops a capture it still holds.
}

Result<OrchestratorHandle> start_orchestrator(const OrchestratorDeps& deps,
                                              const hotkey::HotkeyDeps& hotkeys,
                                              OrchestratorServices services) {
  const Settings settings = current_settings(deps.settings_path);

  auto channel = make_channel<DictationEvent>();
  auto registry = std::make_shared<hotkey::HotkeyRegistrySlot>();
  auto ids = hotkey::init_on_main_thread(
      hotkeys, *registry, settings.hotkey_push_to_talk, settings.hotkey_toggle,
      [channel](hotkey::HotkeyPress press) { return channel->send(dictation_event_for(press)); });
  if (!ids) return ids.error();

  // The loop ends when its channel is closed, which is how a stop reaches it.
  Status started = hotkeys.start_service(
      "orchestrator",
      [deps, channel, services = std::move(services)](std::stop_token) {
        orchestrator_loop(deps, channel, services);
      },
      [channel] { channel->close(); });
  if (!started) return started.error();
  return OrchestratorHandle{channel, *ids, std::move(registry)};
}

}  // namespace quorbel::orchestrator
