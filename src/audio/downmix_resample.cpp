#include "audio/downmix_resample.h"

#include <cassert>
#include <cmath>

namespace quorbel::audio {

namespace {

// The mono value of frame `i`: its channels summed in order from 0, divided by the
// count. The channel count is a template argument for the common layouts so that the
// inner loop unrolls; the arithmetic is the same in every form.
template <std::size_t C>
inline float mono_at(const float* frames, std::size_t i, std::size_t c_runtime) {
  const std::size_t c = C != 0 ? C : c_runtime;
  const float* f = frames + i * c;
  float sum = 0.0f;
  for (std::size_t ch = 0; ch < c; ++ch) sum += f[ch];
  return sum / static_cast<float>(c);
}

// Clamp, scale by 32,767 (not 32,768, so full scale stays symmetric), clamp again,
// truncate toward zero. NaN becomes 0: converting it to an integer is undefined.
inline std::int16_t to_sample(float v) {
  if (v < -1.0f) v = -1.0f;
  if (v > 1.0f) v = 1.0f;
  v *= 32767.0f;
  if (v < -32768.0f) v = -32768.0f;
  if (v > 32767.0f) v = 32767.0f;
  if (v != v) return 0;
  return static_cast<std::int16_t>(v);
}

template <std::size_t C>
float run(const float* frames, std::size_t n, std::size_t c, double r, std::size_t len,
          std::int16_t* out) {
  float sum_sq = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const float m = mono_at<C>(frames, i, c);
    sum_sq += m * m;
  }
  const float level = std::sqrt(sum_sq / static_cast<float>(n));

  for (std::size_t j = 0; j < len; ++j) {
    const double t = r * static_cast<double>(j);
    const double k_floor = std::floor(t);
    std::size_t k = static_cast<std::size_t>(k_floor);
    if (k >= n) k = n - 1;  // unreachable for j < floor(n / r); keeps the read in bounds
    const float a = mono_at<C>(frames, k, c);
    const float b = k + 1 < n ? mono_at<C>(frames, k + 1, c) : a;
    const float f = static_cast<float>(t - k_floor);
    out[j] = to_sample(a + (b - a) * f);
  }
  return level;
}

}  // namespace

std::size_t downmix_resample_len(std::size_t block_len, std::uint16_t channels,
                                 std::uint32_t input_rate, std::uint32_t output_rate) {
  const std::size_t c = channels == 0 ? 1 : channels;
  const std::size_t n = block_len / c;
  if (n == 0 || input_rate == 0 || output_rate == 0) return 0;
  const double r = static_cast<double>(input_rate) / static_cast<double>(output_rate);
  return static_cast<std::size_t>(std::floor(static_cast<double>(n) / r));
}

float downmix_resample_into(std::span<const float> block, std::uint16_t channels,
                            std::uint32_t input_rate, std::uint32_t output_rate,
                            std::span<std::int16_t> out) {
  const std::size_t c = channels == 0 ? 1 : channels;
  const std::size_t n = block.size() / c;
  if (n == 0) return 0.0f;
  const std::size_t len = downmix_resample_len(block.size(), channels, input_rate, output_rate);
  assert(out.size() >= len);
  // A rate of 0 has no ratio: the level is still measured, nothing is resampled.
  const double r = len == 0 ? 0.0
                            : static_cast<double>(input_rate) / static_cast<double>(output_rate);
  switch (c) {
    case 1: return run<1>(block.data(), n, c, r, len, out.data());
    case 2: return run<2>(block.data(), n, c, r, len, out.data());
    default: return run<0>(block.data(), n, c, r, len, out.data());
  }
}

Downmixed downmix_resample(std::span<const float> block, std::uint16_t channels,
                           std::uint32_t input_rate, std::uint32_t output_rate) {
  Downmixed d;
  d.samples.resize(downmix_resample_len(block.size(), channels, input_rate, output_rate));
  d.level = downmix_resample_into(block, channels, input_rate, output_rate, d.samples);
  return d;
}

}  // namespace quorbel::audio
