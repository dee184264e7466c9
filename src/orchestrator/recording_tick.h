// The recording tick: while a capture is active, every 33 ms an event "recording-tick"
// with the capture's level and the whole milliseconds since the recording started,
// which the indicator page draws as its meter and clock. The tick also watches the
// recording's length: at kDictationLimit it reports RecordingLimitReached once.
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
#include "framework/page_events.h"
#include "orchestrator/dictation_event.h"
#include "platform/clock.h"
#include "support/channel.h"

namespace quorbel::orchestrator {

inline constexpr std::chrono::milliseconds kTickInterval{33};

// The longest dictation. The whole recording goes to the transcription service as one
// WAV file of 44 + 32,000 bytes a second, and the service takes at most 25 MiB
// (26,214,400 bytes, the upload limit): 13 minutes give 24,960,044 bytes, the most whole
// minutes that fit with room for a capture clock that runs a little fast. A longer
// recording could never be transcribed, nor resent.
inline constexpr std::chrono::milliseconds kDictationLimit{13 * 60 * 1000};

// The payload: {"level":<number>,"elapsed_ms":<integer>}. A level that is not a finite
// number is sent as 0, as JSON has no such numbers.
std::string recording_tick_payload(float level, std::uint64_t elapsed_ms);

// The loop itself, emitting through `emit`; `on_limit` (when given) is called once, after
// the first tick at which `limit` has passed since `started`. The flag is read before
// each sleep.
void recording_tick_loop(platform::Clock& clock, std::chrono::steady_clock::time_point started,
                         const audio::CaptureShared& capture,
                         const std::function<void(std::string payload)>& emit,
                         std::chrono::milliseconds limit = kDictationLimit,
                         const std::function<void()>& on_limit = {});

// Thread body: the loop on `clock`, emitting through `events` (emission errors are
// ignored) and sending RecordingLimitReached on `sender` at the limit.
void recording_tick_thread(platform::Clock& clock, const PageEvents& events,
                           std::chrono::steady_clock::time_point started,
                           std::shared_ptr<const audio::CaptureShared> capture,
                           ChannelPtr<DictationEvent> sender);

}  // namespace quorbel::orchestrator
