// Audio devices and captures driven by the test: it lists devices and default configs,
// feeds blocks to the running captures of a device and raises stream errors.
//
// Threads: everything is thread-safe; feed() calls the callbacks on the calling thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_input.h"

namespace quorbel::platform {

class FakeAudioInput final : public AudioInput {
 public:
  struct Started {
    std::string device;
    StreamConfig config;
    bool loopback;
    bool operator==(const Started&) const = default;
  };

  FakeAudioInput();

  Result<std::vector<std::string>> input_devices() override;
  Result<std::optional<std::string>> default_input() override;
  Result<std::optional<std::string>> default_output() override;
  Result<StreamConfig> default_config(const std::string& device) override;
  Result<std::unique_ptr<AudioStream>> start_capture(const std::string& device,
                                                     const StreamConfig& config,
                                                     AudioDataCallback on_data,
                                                     AudioErrorCallback on_error) override;
  Result<std::unique_ptr<AudioStream>> start_loopback(const std::string& output_device,
                                                      const StreamConfig& config,
                                                      AudioDataCallback on_data,
                                                      AudioErrorCallback on_error) override;

  // -- control face --
  // Input devices by name; "Microphone" (48 kHz stereo f32) and the output "Speakers" by default.
  void set_input_devices(std::vector<std::string> names);
  void set_default_input(std::optional<std::string> name);
  void set_default_output(std::optional<std::string> name);
  void set_config(const std::string& device, StreamConfig config);
  void fail_starts(std::optional<std::string> e);
  // Makes input_devices() fail with this text (none: list again).
  void fail_listing(std::optional<std::string> e);
  // Hands a block to every running capture of the device; false when none runs.
  bool feed_f32(const std::string& device, const std::vector<float>& samples);
  bool feed_i16(const std::string& device, const std::vector<std::int16_t>& samples);
  bool raise_error(const std::string& device, const std::string& error);
  std::vector<Started> started() const;
  std::size_t running() const;

  struct Capture;

 private:
  Result<std::unique_ptr<AudioStream>> start(const std::string& device, const StreamConfig& config,
                                             bool loopback, AudioDataCallback on_data,
                                             AudioErrorCallback on_error);
  std::vector<std::shared_ptr<Capture>> captures_of(const std::string& device) const;

  mutable std::mutex mu_;
  std::vector<std::string> inputs_;               // guarded by mu_
  std::optional<std::string> default_input_;      // guarded by mu_
  std::optional<std::string> default_output_;     // guarded by mu_
  std::map<std::string, StreamConfig> configs_;   // guarded by mu_
  std::optional<std::string> fail_;               // guarded by mu_
  std::optional<std::string> list_fail_;          // guarded by mu_
  std::vector<Started> started_;                  // guarded by mu_
  std::vector<std::weak_ptr<Capture>> captures_;  // guarded by mu_
};

}  // namespace quorbel::platform
