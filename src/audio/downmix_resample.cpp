#include "audio/downmix_resample.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUORBEL_DOWNMIX_SSE2 1
#endif

namespace quorbel::audio {

namespace {

// The mono value of frame `i`: its channels summed in order from 0, divided by the
// count. The channel count is a template argument for the common layouts so the inner
// loop unrolls; 0 means "given at run time".
template <std::size_t C>
inline float mono_at(const float* frames, std::size_t i, std::size_t c_runtime) {
  const std::size_t c = C != 0 ? C : c_runtime;
  const float* f = frames + i * c;
  float sum = 0.0f;
  for (std::size_t ch = 0; ch < c; ++ch) sum += f[ch];
  return sum / static_cast<float>(c);
}

// Clamp, scale by 32,767 (not 32,768, so full scale stays symmetric), truncate toward
// zero. The second clamp to [-32768, 32767] that a 16-bit conversion needs can never
// bite after the first. NaN becomes 0: converting it to an integer is undefined.
inline std::int16_t to_sample(float v) {
  if (v < -1.0f) v = -1.0f;
  if (v > 1.0f) v = 1.0f;
  if (v != v) return 0;
  return static_cast<std::int16_t>(v * 32767.0f);
}

// The truncation of a position that is never negative: that is its floor, in one
// instruction where std::floor is a library call on the baseline instruction set.
inline std::size_t floor_index(double t) {
  return static_cast<std::size_t>(static_cast<std::int64_t>(t));
}

// The algorithm as written, for any layout: first the level, then each output.
template <std::size_t C>
float run_plain(const float* frames, std::size_t n, std::size_t c, double r, std::size_t len,
                std::int16_t* out) {
  float sum_sq = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const float m = mono_at<C>(frames, i, c);
    sum_sq += m * m;
  }
  for (std::size_t j = 0; j < len; ++j) {
    const double t = r * static_cast<double>(j);
    const std::size_t k = floor_index(t);
    const float a = mono_at<C>(frames, k, c);
    const float b = k + 1 < n ? mono_at<C>(frames, k + 1, c) : a;
    const float f = static_cast<float>(t - static_cast<double>(k));
    out[j] = to_sample(a + (b - a) * f);
  }
  return std::sqrt(sum_sq / static_cast<float>(n));
}

#ifdef QUORBEL_DOWNMIX_SSE2

// The fast form computes exactly the same values in the same order; it only arranges
// the work so the processor can overlap it. The level is one sum added strictly in
// frame order, a chain of dependent additions that bounds the whole block; everything
// else (mono values, positions, samples) is independent of it. So frames are taken
// four at a time: their mono values are computed together and kept in a small ring,
// their squares join the chain one by one, and every group of four output samples
// whose frames are in the ring is finished with vector arithmetic meanwhile.

constexpr std::size_t kRing = 256;  // frames kept; a power of two, a multiple of four
constexpr std::size_t kRingMask = kRing - 1;
// How many frames the output groups trail the frames being added to the level.
constexpr std::size_t kFinishLag = 32;
// Positions of four consecutive outputs span about 3 r frames; with r at most this,
// their frames are still in the ring (kFinishLag + 8 + 3 r + 2 < kRing) when the group
// is finished.
constexpr double kMaxFastRatio = 32.0;

// Mono values of frames i .. i + 3 as mono_at gives them. The sum there starts from +0,
// which only turns a -0 into +0; a zero's sign never reaches a sample or the level
// (both square or truncate it away), so the addition of 0 is left out here.
template <std::size_t C>
inline __m128 mono4(const float* frames, std::size_t i) {
  if constexpr (C == 2) {
    const __m128 lo = _mm_loadu_ps(frames + 2 * i);
    const __m128 hi = _mm_loadu_ps(frames + 2 * i + 4);
    const __m128 left = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 right = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    // Division by 2 is exact as a multiplication by 0.5.
    return _mm_mul_ps(_mm_add_ps(left, right), _mm_set1_ps(0.5f));
  } else {
    static_assert(C == 1);
    return _mm_loadu_ps(frames + i);
  }
}

// Samples from a, b and f, four at a time, exactly as to_sample(a + (b - a) * f).
inline void finish4(__m128 a, __m128 b, __m128 f, std::int16_t* out) {
  __m128 v = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), f));
  const __m128 is_number = _mm_cmpord_ps(v, v);
  v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
  v = _mm_and_ps(_mm_mul_ps(v, _mm_set1_ps(32767.0f)), is_number);
  const __m128i s32 = _mm_cvttps_epi32(v);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(s32, s32));
}

// Where output j reads: frame k and the fraction f. With a whole-number ratio R the
// position R j is exact, so k = R j and f = +0 without any conversion; otherwise the
// position is computed in 64-bit floats as the algorithm states.
struct WholeRatio {
  std::size_t ratio;
  std::size_t frame(std::size_t j) const { return ratio * j; }
  void four(std::size_t j, std::size_t k[4], __m128& f) const {
    k[0] = ratio * j;
    k[1] = k[0] + ratio;
    k[2] = k[1] + ratio;
    k[3] = k[2] + ratio;
    f = _mm_setzero_ps();
  }
};

struct FractionalRatio {
  double ratio;
  std::size_t frame(std::size_t j) const { return floor_index(ratio * static_cast<double>(j)); }
  void four(std::size_t j, std::size_t k[4], __m128& f) const {
    alignas(16) float fr[4];
    for (std::size_t q = 0; q < 4; ++q) {
      const double t = ratio * static_cast<double>(j + q);
      k[q] = floor_index(t);
      fr[q] = static_cast<float>(t - static_cast<double>(k[q]));
    }
    f = _mm_load_ps(fr);
  }
};

#if defined(__GNUC__)
#define QUORBEL_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define QUORBEL_ALWAYS_INLINE inline
#endif

// The ring holds one frame more than kRing: slot kRing mirrors slot 0, so the two
// frames k and k + 1 can always be read together.
using Ring = float[kRing + 4];

// Frames k and k + 1 of four outputs, read as pairs and split into a and b.
QUORBEL_ALWAYS_INLINE void load_pairs(const Ring& ring, const std::size_t k[4], __m128& a,
                                      __m128& b) {
  // Eight bytes at any float position; memcpy keeps the unaligned read defined and
  // compiles to one load.
  const auto pair = [&ring](std::size_t frame) {
    double two_floats;
    std::memcpy(&two_floats, ring + (frame & kRingMask), sizeof two_floats);
    return two_floats;
  };
  const __m128 p01 = _mm_castpd_ps(_mm_set_pd(pair(k[1]), pair(k[0])));
  const __m128 p23 = _mm_castpd_ps(_mm_set_pd(pair(k[3]), pair(k[2])));
  a = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
  b = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
}

// Finishes every group of four outputs whose frames are all among the first `done`.
template <class Positions>
QUORBEL_ALWAYS_INLINE void finish_ready(const Ring& ring, const Positions& pos, std::size_t grouped,
                                        std::size_t done, std::size_t& j, std::size_t& need,
                                        std::int16_t* out) {
  while (need <= done) {
    std::size_t k[4];
    __m128 f;
    pos.four(j, k, f);
    __m128 a, b;
    load_pairs(ring, k, a, b);
    finish4(a, b, f, out + j);
    j += 4;
    need = j < grouped ? pos.frame(j + 3) + 2 : std::numeric_limits<std::size_t>::max();
  }
}

// Frames at .. at + 3: their mono values into the ring, their squares into the level
// sum one by one, in order.
template <std::size_t C>
QUORBEL_ALWAYS_INLINE float add_four(Ring& ring, const float* frames, std::size_t at,
                                     float sum_sq) {
  const __m128 m = mono4<C>(frames, at);
  const std::size_t slot = at & kRingMask;
  _mm_store_ps(ring + slot, m);
  if (slot == 0) _mm_store_ps(ring + kRing, m);
  alignas(16) float sq[4];
  _mm_store_ps(sq, _mm_mul_ps(m, m));
  sum_sq += sq[0];
  sum_sq += sq[1];
  sum_sq += sq[2];
  sum_sq += sq[3];
  return sum_sq;
}

template <std::size_t C, class Positions>
float run_fast(const float* frames, std::size_t n, const Positions& pos, std::size_t len,
               std::int16_t* out) {
  alignas(16) Ring ring;
  // Outputs [0, grouped) go in groups of four; each reads frames k and k + 1 < n.
  std::size_t with_next = len;
  while (with_next > 0 && pos.frame(with_next - 1) + 1 >= n) --with_next;
  const std::size_t grouped = with_next & ~std::size_t{3};

  std::size_t j = 0;
  // Frames needed (exclusive end) before the next group can be finished.
  std::size_t need = grouped > 0 ? pos.frame(3) + 2 : std::numeric_limits<std::size_t>::max();
  float sum_sq = 0.0f;
  std::size_t done = 0;
  // Eight frames per round halve the loop's own work; four more if they remain.
  for (; done + 8 <= n; done += 8) {
    sum_sq = add_four<C>(ring, frames, done, sum_sq);
    sum_sq = add_four<C>(ring, frames, done + 4, sum_sq);
    // Groups are finished some frames behind: reading a pair of frames just written by
    // two different stores would stall until both stores leave the core.
    if (done + 8 > kFinishLag)
      finish_ready(ring, pos, grouped, done + 8 - kFinishLag, j, need, out);
  }
  if (done + 4 <= n) {
    sum_sq = add_four<C>(ring, frames, done, sum_sq);
    done += 4;
  }
  // The last frame stands in for the missing frame after it.
  for (std::size_t i = done; i <= n; ++i) {
    const float m = i < n ? mono_at<C>(frames, i, C) : ring[(n - 1) & kRingMask];
    ring[i & kRingMask] = m;
    if ((i & kRingMask) == 0) ring[kRing] = m;
    if (i < n) sum_sq += m * m;
  }
  finish_ready(ring, pos, grouped, n, j, need, out);
  for (; j < len; ++j) {
    std::size_t k[4];
    __m128 f4;
    pos.four(j, k, f4);
    const float f = _mm_cvtss_f32(f4);
    const float a = ring[k[0] & kRingMask];
    const float b = ring[(k[0] & kRingMask) + 1];
    out[j] = to_sample(a + (b - a) * f);
  }
  return std::sqrt(sum_sq / static_cast<float>(n));
}

#endif  // QUORBEL_DOWNMIX_SSE2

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
  const double r =
      len == 0 ? 0.0 : static_cast<double>(input_rate) / static_cast<double>(output_rate);
  const float* x = block.data();
  std::int16_t* o = out.data();
#ifdef QUORBEL_DOWNMIX_SSE2
  if ((c == 1 || c == 2) && len > 0 && r <= kMaxFastRatio) {
    const bool whole = input_rate % output_rate == 0;
    const WholeRatio whole_ratio{input_rate / output_rate};
    const FractionalRatio fractional{r};
    if (c == 2) {
      return whole ? run_fast<2>(x, n, whole_ratio, len, o) : run_fast<2>(x, n, fractional, len, o);
    }
    return whole ? run_fast<1>(x, n, whole_ratio, len, o) : run_fast<1>(x, n, fractional, len, o);
  }
#endif
  switch (c) {
    case 1: return run_plain<1>(x, n, c, r, len, o);
    case 2: return run_plain<2>(x, n, c, r, len, o);
    default: return run_plain<0>(x, n, c, r, len, o);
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
