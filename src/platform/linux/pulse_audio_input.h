// Audio capture through PulseAudio. Devices are known by their description (what a person
// sees in the sound settings): the input devices are the sources that are not the monitor
// of an output; an output's loopback is the monitor source of that sink. A capture records
// at the device's own rate and channel count as the configuration says (float32 or
// signed 16-bit), and is never moved to another device: when its device goes away the
// error callback says so.
//
// Threads: every call may be made from any thread; a stream's callbacks run on the
// PulseAudio loop's thread (never blocking it) and end before stop() returns. A callback
// must not stop or destroy its own stream.
#pragma once

#include <memory>
#include <mutex>

#include "platform/audio_input.h"

namespace quorbel::platform {

class PulseContext;

class PulseAudioInput final : public AudioInput {
 public:
  PulseAudioInput();
  ~PulseAudioInput() override;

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

 private:
  struct Known;
  struct Listing;
  // What the server has, taken again only when it said a source, a sink or its defaults
  // changed since (or the connection was made again), so a capture's start costs no
  // listing while nothing changed. Made (again) when there is none or it has failed.
  Result<Listing> listing();

  std::mutex mu_;
  std::shared_ptr<PulseContext> context_;  // guarded by mu_
  std::unique_ptr<Known> known_;           // guarded by mu_
};

}  // namespace quorbel::platform
