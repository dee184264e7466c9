/*
 * Records a microphone, or what an output device plays, into one shared buffer of 16-bit samples.
 * Both start functions choose a device and its default configuration and meet in
 * capture_build_stream, which wires a CallbackState into the data callback. Each block is then
 * converted to float, downmixed, resampled and appended under the mutex, while the owner takes
 * samples by swapping the buffer out. The callback and the handle both hold a share of
 * CaptureShared, so it outlives whichever goes first.
 */
#include "audio/capture.h"

#include <fmt/format.h>

#include <utility>

#include "audio/downmix_resample.h"
#include "support/log.h"

namespace quorbel::audio {

namespace {

constexpr std::string_view kTarget = "merlisk::audio::capture";
constexpr std::size_t kInitialCapacity = 480'000;  // 30 s at 16 kHz

// The audio thread's own state for one stream: its shares and scratch buffers that are
// reused from block to block, so a block costs no allocation once they have grown.
struct CallbackState {
  std::shared_ptr<CaptureShared> shared;
  std::uint32_t rate;
  std::uint16_t channels;
  std::vector<float> converted;
  std::vector<std::int16_t> resampled;

  void on_block(const platform::AudioBlock& block) {
    // Checked before any work, so once inactive the level keeps its last value.
    if (!shared->is_active()) return;
    std::span<const float> samples = block.f32;
    if (block.format == platform::SampleFormat::I16) {
      converted.resize(block.i16.size());
      for (std::size_t i = 0; i < block.i16.size(); ++i) {
        // Maps the 16-bit range to -1 up to just below 1: -32768 gives -1.0, 16384 gives 0.5.
        converted[i] = static_cast<float>(block.i16[i]) * (1.0f / 32768.0f);
      }
      samples = converted;
    }
    // For example 960 stereo samples at 48 kHz are 480 frames, and a ratio of 3 leaves 160
    // samples.
    resampled.resize(downmix_resample_len(samples.size(), channels, rate, kCaptureRate));
    // Done before the lock is taken, so the owner never waits for the resampling.
    const float level = downmix_resample_into(samples, channels, rate, kCaptureRate, resampled);
    shared->level_bits.store(std::bit_cast<std::uint32_t>(level), std::memory_order_relaxed);
    std::lock_guard lock(shared->mu);
    shared->buffer.insert(shared->buffer.end(), resampled.begin(), resampled.end());
  }
};

std::vector<std::int16_t> move_out(CaptureShared& shared) {
  std::vector<std::int16_t> out;
  std::lock_guard lock(shared.mu);
  // Swapping with an empty vector takes constant time however long the recording is, which keeps
  // the audio thread's wait short.
  out.swap(shared.buffer);
  return out;
}

}  // namespace

// Reserved ahead so early appends need no reallocation under the lock. move_out hands this
// capacity away with the samples, so after a drain the buffer grows from nothing.
CaptureShared::CaptureShared() { buffer.reserve(kInitialCapacity); }

CaptureHandle::CaptureHandle(std::unique_ptr<platform::AudioStream> stream,
                             std::shared_ptr<CaptureShared> shared)
    : stream_(std::move(stream)), shared_(std::move(shared)) {}

// A moved-from handle has both pointers null, so its destructor does nothing.
CaptureHandle::~CaptureHandle() {
  // Cleared too, so a recording tick sharing a dropped capture ends instead of ticking on.
  if (shared_) shared_->active.store(false, std::memory_order_relaxed);
  if (stream_) stream_->stop();
}

Result<CaptureHandle> capture_start_mic(platform::AudioInput& input,
                                        const std::optional<std::string>& device_name) {
  std::string device;
  if (device_name) {
    Result<std::vector<std::string>> devices = input.input_devices();
    if (!devices.ok()) return devices.error();
    bool found = false;
    for (const std::string& name : *devices) {
      if (name == *device_name) {
        found = true;
        break;
      }
    }
    if (!found) return error(fmt::format("input device {} not found", *device_name));
    device = *device_name;
  } else {
    Result<std::optional<std::string>> def = input.default_input();
    if (!def.ok()) return def.error();
    // The Result reports a failed query; the empty optional inside it means there is no default
    // device.
    if (!*def) return error("no default input device");
    device = **def;
  }
  Result<platform::StreamConfig> config = input.default_config(device);
  if (!config.ok()) return config.error();
  return capture_build_stream(input, device, *config, false);
}

Result<CaptureHandle> capture_start_loopback(platform::AudioInput& input) {
  Result<std::optional<std::string>> def = input.default_output();
  if (!def.ok()) return def.error();
  if (!*def) return error("no default output device for loopback");
  Result<platform::StreamConfig> config = input.default_config(**def);
  if (!config.ok()) return config.error();
  return capture_build_stream(input, **def, *config, true);
}

Result<CaptureHandle> capture_build_stream(platform::AudioInput& input, const std::string& device,
                                           const platform::StreamConfig& config, bool loopback) {
  // With no rate there is no resampling ratio; such a stream would only collect silence.
  if (config.sample_rate == 0) return error("unsupported sample rate: 0");
  auto shared = std::make_shared<CaptureShared>();
  auto state = std::make_shared<CallbackState>();
  state->shared = shared;
  state->rate = config.sample_rate;
  // A count of 0 is passed on as it is; the downmix treats it as mono.
  state->channels = config.channels;
  // The callback shares ownership of the state, so the scratch buffers live as long as it does.
  platform::AudioDataCallback on_data = [state](const platform::AudioBlock& block) {
    state->on_block(block);
  };
  platform::AudioErrorCallback on_error = [](const std::string& err) {
    log::error(kTarget, "audio stream error", {{"err", err}});
  };
  Result<std::unique_ptr<platform::AudioStream>> stream =
      loopback ? input.start_loopback(device, config, std::move(on_data), std::move(on_error))
               : input.start_capture(device, config, std::move(on_data), std::move(on_error));
  if (!stream.ok()) return stream.error();
  return CaptureHandle(std::move(*stream), std::move(shared));
}

std::vector<std::int16_t> capture_take_all(CaptureShared& shared) {
  // Cleared before the samples are moved, so blocks that start afterwards are dropped instead of
  // filling the buffer again.
  shared.active.store(false, std::memory_order_relaxed);
  return move_out(shared);
}

// Needs a handle that has not been moved from, since its share is dereferenced unchecked.
std::vector<std::int16_t> capture_stop(CaptureHandle handle) {
  std::vector<std::int16_t> samples = capture_take_all(*handle.shared());
  return samples;  // `handle` is dropped on return, which stops the stream
}

// Leaves the active flag alone. Blocks are appended in order, so successive drains joined together
// give the continuous recording; with nothing new the result is empty.
std::vector<std::int16_t> capture_drain(CaptureHandle& handle) {
  return move_out(*handle.shared());
}

}  // namespace quorbel::audio
