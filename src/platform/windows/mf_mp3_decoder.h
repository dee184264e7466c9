// MP3 clips decoded whole by Media Foundation: a source reader over the bytes in memory,
// its output interleaved float samples.
//
// Threads: may be called from any thread that holds a ComApartment.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/result.h"

namespace quorbel::platform::windows_desktop {

// The decoded frames of a clip, interleaved float samples.
struct DecodedClip {
  std::vector<float> samples;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::uint64_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Decodes MP3 bytes to float at `rate` and `channels` (a device's mix format), or at the
// clip's own where the reader cannot convert (before Windows 8 it does not resample);
// fails on bytes that hold no MPEG audio.
Result<DecodedClip> decode_mp3(std::span<const std::uint8_t> bytes, std::uint32_t rate,
                               std::uint16_t channels);

}  // namespace quorbel::platform::windows_desktop
