// Audio capture through WASAPI in shared mode. Devices are known by their friendly names
// (what a person sees in the sound settings): the input devices are the active capture
// endpoints, the output devices the active render endpoints, whose loopback capture hears
// what they play. A capture records in the configuration's rate and channels (float32 or
// signed 16-bit), the audio engine converting from the device's mix format, and is never
// moved to another device: when its device goes away the error callback says so, once.
//
// Threads: every call may be made from any thread. Each stream has a capture thread of
// its own (COM's multithreaded apartment), woken by the engine's event, where its
// callbacks run; they end before stop() returns. A callback must not stop or destroy its
// own stream.
#pragma once

#include "platform/audio_input.h"

namespace quorbel::platform::windows_desktop {

class WasapiAudioInput final : public AudioInput {
 public:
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
};

}  // namespace quorbel::platform::windows_desktop
