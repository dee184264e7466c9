// Turns one block of interleaved audio, as the platform delivers it, into what dictation
// and meetings keep: mono, 16 kHz, signed 16-bit, plus the block's level for the meter.
//
// Each block is handled on its own: the resampling position starts at 0 in every block
// and the fraction left over at a block's end is dropped. The arithmetic is fixed to
// the last bit (sample arithmetic in 32-bit floats, positions in 64-bit floats, sums
// added in order) because recordings are compared sample for sample; a resampling
// library would not reproduce it.
//
// Pure and thread-safe. `downmix_resample_into` allocates nothing, so the audio
// callback can use it with a buffer it reuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorbel::audio {

inline constexpr std::uint32_t kCaptureRate = 16000;

struct Downmixed {
  float level = 0;  // root mean square of the mono block at the input rate, 0 to 1
  std::vector<std::int16_t> samples;
};

// How many samples `downmix_resample` gives for a block of `block_len` interleaved
// samples. A channel count of 0 counts as 1; a rate of 0 gives none.
std::size_t downmix_resample_len(std::size_t block_len, std::uint16_t channels,
                                 std::uint32_t input_rate, std::uint32_t output_rate);

// Averages each frame's channels to mono, measures the level and resamples linearly
// to `output_rate` (16,000 for every caller), clamped to [-1, 1] and scaled by 32,767.
// A trailing partial frame is ignored; a block without a whole frame gives level 0 and
// no samples. Not-a-number samples become 0.
Downmixed downmix_resample(std::span<const float> block, std::uint16_t channels,
                           std::uint32_t input_rate, std::uint32_t output_rate);

// The same, writing the samples to the front of `out`, which must hold at least
// `downmix_resample_len(...)` of them; returns the level.
float downmix_resample_into(std::span<const float> block, std::uint16_t channels,
                            std::uint32_t input_rate, std::uint32_t output_rate,
                            std::span<std::int16_t> out);

}  // namespace quorbel::audio
