// The recording tick: while a capture is active, every 33 ms an event "recording-tick"
// with the capture's level and the whole milliseconds since the recording started,
// which the indicator page draws as its meter and clock.
//
// Threads: the body of one thread per started capture. It reads only the capture's
// level and active flag (atomic words) and holds no lock; it ends by itself within a
// tick of the flag going false, after which one last tick may still be sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/capture.h"
#include "framework/app_handle.h"
#include "platform/clock.h"

namespace quorbel::orchestrator {

inline constexpr std::chrono::milliseconds kTickInterval{33};

// The payload: {"level":<number>,"elapsed_ms":<integer>}. A level that is not a finite
// number is sent as 0, as JSON has no such numbers.
std::string recording_tick_payload(float level, std::uint64_t elapsed_ms);

// The loop itself, emitting through `emit`. The flag is read before each sleep.
void recording_tick_loop(platform::Clock& clock, std::chrono::steady_clock::time_point started,
                         const audio::CaptureShared& capture,
                         const std::function<void(std::string payload)>& emit);

// Thread body: the loop on the application's clock, emitting to every window; emission
// errors are ignored.
void recording_tick_thread(AppHandle app, std::chrono::steady_clock::time_point started,
                           std::shared_ptr<const audio::CaptureShared> capture);

}  // namespace quorbel::orchestrator
