// MP3 cues on the default PulseAudio output. A clip is decoded whole with libmpg123
// (float samples at the clip's own rate) and written to a playback stream of its own;
// its duration comes from the decoded frames, since a sink may play it late (a null sink
// by up to two seconds). Destroying the playback stops a clip that has not been open for
// its duration; one that has plays to its end first (waiting at most 3 s), because on a
// sink that plays late the caller's wait of one duration would otherwise cut it off.
//
// Threads: every call may be made from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio_output.h"

namespace quorbel::platform {

class PulseContext;

// The decoded frames of an MP3 clip, interleaved float samples.
struct DecodedClip {
  std::vector<float> samples;
  long rate = 0;
  int channels = 0;
  std::uint64_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Decodes MP3 bytes; fails on bytes that hold no MPEG audio.
Result<DecodedClip> decode_mp3(std::span<const std::uint8_t> bytes);

class PulseAudioOutput final : public AudioOutput {
 public:
  PulseAudioOutput();
  ~PulseAudioOutput() override;

  Result<std::unique_ptr<AudioPlayback>> open_default() override;

 private:
  std::mutex mu_;
  std::shared_ptr<PulseContext> context_;  // guarded by mu_
};

}  // namespace quorbel::platform
