// Audio capture: the input devices by name, the default devices, a device's default
// stream configuration, capture streams from an input device, and loopback capture of
// what an output device plays. Resampling and mixing to mono stay in the core.
//
// Threads: every call may be made from any thread. A stream's callbacks run on an audio
// thread of the layer; they must not block.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/result.h"

namespace quorbel::platform {

enum class SampleFormat : std::uint8_t { F32, I16 };

struct StreamConfig {
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 2;
  SampleFormat format = SampleFormat::F32;

  bool operator==(const StreamConfig&) const = default;
};

// One block of interleaved samples; exactly one span is filled, as `format` says.
struct AudioBlock {
  SampleFormat format = SampleFormat::F32;
  std::span<const float> f32;
  std::span<const std::int16_t> i16;
};

using AudioDataCallback = std::function<void(const AudioBlock&)>;
using AudioErrorCallback = std::function<void(const std::string& error)>;

// A running capture; stop() (or destruction) ends the callbacks before returning.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual void stop() = 0;
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;

  virtual Result<std::vector<std::string>> input_devices() = 0;
  // None when the system has no such device.
  virtual Result<std::optional<std::string>> default_input() = 0;
  virtual Result<std::optional<std::string>> default_output() = 0;

  // The configuration the device captures in by default (for an output device: the
  // configuration of its loopback capture).
  virtual Result<StreamConfig> default_config(const std::string& device) = 0;

  // Builds and starts a capture of an input device.
  virtual Result<std::unique_ptr<AudioStream>> start_capture(const std::string& device,
                                                             const StreamConfig& config,
                                                             AudioDataCallback on_data,
                                                             AudioErrorCallback on_error) = 0;

  // Builds and starts a capture of what the output device plays.
  virtual Result<std::unique_ptr<AudioStream>> start_loopback(const std::string& output_device,
                                                              const StreamConfig& config,
                                                              AudioDataCallback on_data,
                                                              AudioErrorCallback on_error) = 0;
};

}  // namespace quorbel::platform
