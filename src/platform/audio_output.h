// Playback of short MP3 clips on the default output device. A clip plays at once on an
// open output; closing the output (destroying it) stops whatever it plays, so a caller
// that wants the whole clip keeps the output open for the clip's duration.
//
// Threads: every call may be made from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "support/result.h"

namespace quorbel::platform {

class AudioPlayback {
 public:
  virtual ~AudioPlayback() = default;

  // Decodes the MP3 bytes and starts playing them mixed into this output; the result is
  // the clip's duration in milliseconds, none when the decoder cannot tell it.
  virtual Result<std::optional<std::uint64_t>> play_mp3(std::span<const std::uint8_t> bytes) = 0;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Opens the default output device.
  virtual Result<std::unique_ptr<AudioPlayback>> open_default() = 0;
};

}  // namespace quorbel::platform
