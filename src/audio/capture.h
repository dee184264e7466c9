// Audio capture for dictation and meetings: opens a device, and for every block the
// platform delivers averages it to mono, measures its level and appends it resampled to
// 16 kHz 16-bit to a shared buffer, which the owner empties with capture_drain or
// capture_stop.
//
// Threads: the data and error callbacks run on the platform's audio thread; the owner's
// thread calls drain and stop; the recording tick reads the level and the active flag.
// The buffer's mutex is held only to append one block or to move the samples out.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_input.h"
#include "support/result.h"

namespace quorbel::audio {

// What a capture shares between the audio thread, its owner and the recording tick.
struct CaptureShared {
  CaptureShared();

  std::mutex mu;
  std::vector<std::int16_t> buffer;  // guarded by mu; mono, 16 kHz

  // The root mean square of the latest block (0 to 1), as the float's bits.
  std::atomic<std::uint32_t> level_bits{0};
  // Starts true and only ever goes false; while false, blocks are thrown away.
  std::atomic<bool> active{true};

  float level() const { return std::bit_cast<float>(level_bits.load(std::memory_order_relaxed)); }
  bool is_active() const { return active.load(std::memory_order_relaxed); }
};

// One running capture. Dropping it ends the capture and discards what was not taken out.
class CaptureHandle {
 public:
  CaptureHandle(std::unique_ptr<platform::AudioStream> stream,
                std::shared_ptr<CaptureShared> shared);
  CaptureHandle(CaptureHandle&&) noexcept = default;
  CaptureHandle& operator=(CaptureHandle&&) noexcept = default;
  ~CaptureHandle();

  const std::shared_ptr<CaptureShared>& shared() const { return shared_; }

 private:
  std::unique_ptr<platform::AudioStream> stream_;
  std::shared_ptr<CaptureShared> shared_;
};

// The device named exactly (byte for byte) `device_name`, else, with no name, the
// default input device. Errors: the listing's own, "input device {} not found",
// "no default input device", and those of capture_build_stream.
Result<CaptureHandle> capture_start_mic(platform::AudioInput& input,
                                        const std::optional<std::string>& device_name);

// A capture of what the default output device plays. Errors: "no default output device
// for loopback", the configuration's own, and those of capture_build_stream.
Result<CaptureHandle> capture_start_loopback(platform::AudioInput& input);

// Builds and starts the stream on `device` with its default configuration `config`
// (loopback: an output device). A sample rate of 0 is refused. Nothing is left running
// after an error.
Result<CaptureHandle> capture_build_stream(platform::AudioInput& input, const std::string& device,
                                           const platform::StreamConfig& config, bool loopback);

// Every sample captured and not yet drained; the capture ends.
std::vector<std::int16_t> capture_stop(CaptureHandle handle);

// The samples captured so far, leaving the buffer empty; the capture goes on.
std::vector<std::int16_t> capture_drain(CaptureHandle& handle);

// Stops a capture's share the way capture_stop does without the handle: clears the
// active flag and moves the samples out.
std::vector<std::int16_t> capture_take_all(CaptureShared& shared);

}  // namespace quorbel::audio
