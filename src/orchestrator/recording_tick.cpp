/*
 * Paces a running capture's progress reports by the clock it is given. The thread body binds the
 * general loop to the page events and the orchestrator's channel. Both callbacks run on the loop's
 * own thread, so a slow one delays the next tick.
 */
#include "orchestrator/recording_tick.h"

#include <fmt/format.h>

#include <cmath>

namespace quorbel::orchestrator {

std::string recording_tick_payload(float level, std::uint64_t elapsed_ms) {
  if (!std::isfinite(level)) level = 0.0f;
  // Doubled braces are fmt's escape for literal ones: level 0.5 at 66 ms gives
  // {"level":0.5,"elapsed_ms":66}.
  return fmt::format("{{\"level\":{},\"elapsed_ms\":{}}}", level, elapsed_ms);
}

void recording_tick_loop(platform::Clock& clock, std::chrono::steady_clock::time_point started,
                         const audio::CaptureShared& capture,
                         const std::function<void(std::string payload)>& emit,
                         std::chrono::milliseconds limit, const std::function<void()>& on_limit) {
  bool limit_reported = false;
  while (capture.is_active()) {
    clock.sleep_for(kTickInterval);
    const float level = capture.level();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - started);
    // A start later than the clock's reading gives a negative count, which the unsigned cast would
    // otherwise turn into a huge number.
    emit(recording_tick_payload(
        level, static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0))));
    // Reaching the limit does not end the loop; ticks go on until the capture goes inactive.
    if (!limit_reported && elapsed >= limit) {
      limit_reported = true;
      if (on_limit) on_limit();
    }
  }
}

void recording_tick_thread(platform::Clock& clock, const PageEvents& events,
                           std::chrono::steady_clock::time_point started,
                           std::shared_ptr<const audio::CaptureShared> capture,
                           ChannelPtr<DictationEvent> sender) {
  recording_tick_loop(
      clock, started, *capture,
      [&events](std::string payload) { (void)events.emit("recording-tick", std::move(payload)); },
      kDictationLimit, [&sender] { (void)sender->send(DictationEvent::RecordingLimitReached); });
}

}  // namespace quorbel::orchestrator
