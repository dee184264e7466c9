// The audio file the transcription endpoint receives: 16 kHz mono 16-bit PCM in the
// canonical 44-byte WAV header, little-endian throughout. The bytes are kept in a
// std::string so that they move into a request body without a copy.
//
// Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "support/result.h"

namespace quorbel::transcribe {

inline constexpr std::uint32_t kSampleRate = 16000;
inline constexpr std::size_t kWavHeaderSize = 44;

// The 44-byte header alone, for `data_size` bytes of samples (at most 2^32 - 37, so
// that the RIFF size field, 36 + data size, fits).
std::string wav16k_header(std::uint32_t data_size);

// "RIFF" header, one "fmt " chunk (PCM, 1 channel, 16000 Hz, 16 bits) and one "data"
// chunk holding the samples in order. Fails only when the data would not fit the
// format's 32-bit size fields.
Result<std::string> encode_wav16k(std::span<const std::int16_t> samples);

}  // namespace quorbel::transcribe
