/*
 * Checks the step that turns an interleaved float block into mono 16-bit samples at the capture
 * rate, plus the block's level. Hand-worked tables fix the edge cases, and a slow reference in
 * plain loops is compared with the real function on random blocks, bit for bit. Because of that,
 * the order and the precision of the float operations in the reference are part of what is tested.
 * The form that writes into a caller's buffer is checked last.
 */
#include "audio/downmix_resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace quorbel::audio {
namespace {

// The algorithm read step by step, with no regard for speed: the fast form must match
// it bit for bit.
Downmixed reference(const std::vector<float>& block, std::uint16_t channels,
                    std::uint32_t input_rate) {
  Downmixed out;
  if (block.empty()) return out;
  // Zero channels are treated as one, which also keeps the divisions below from dividing by zero.
  const std::size_t c = std::max<std::size_t>(channels, 1);
  // Integer division drops a trailing partial frame: 3 samples in stereo are 1 frame.
  const std::size_t n = block.size() / c;
  if (n == 0) return out;
  std::vector<float> m(n);
  for (std::size_t i = 0; i < n; ++i) {
    float s = 0.0f;
    // Channels are added in order, starting from 0.0f. Float addition depends on its order, so
    // another order could change the last bits.
    for (std::size_t ch = 0; ch < c; ++ch) s += block[i * c + ch];
    m[i] = s / static_cast<float>(c);
  }
  // The squares are summed in single precision, frame by frame; a sum in double would round
  // differently. This comes before the rate check, so a rate of 0 still gives a level.
  float sq = 0.0f;
  for (float v : m) sq += v * v;
  out.level = std::sqrt(sq / static_cast<float>(n));
  if (input_rate == 0) return out;
  // Input frames per output sample: 3 at 48 kHz, 2.75625 at 44.1 kHz, 0.5 at 8 kHz.
  const double r = static_cast<double>(input_rate) / 16000.0;
  // Rounds down, so 7 frames at 48 kHz give 2 samples, and 3 frames at 8 kHz give 6.
  const std::size_t len = static_cast<std::size_t>(std::floor(static_cast<double>(n) / r));
  for (std::size_t j = 0; j < len; ++j) {
    // Each position is computed from j afresh. Adding r again and again would pile up rounding
    // errors over a long block.
    const double t = r * static_cast<double>(j);
    const std::size_t k = static_cast<std::size_t>(std::floor(t));
    const float a = m[k];
    // The last frame has no successor and stands in for it. With 3 frames at 8 kHz, j = 5 falls at
    // 2.5 and yields frame 2 unchanged.
    const float b = k + 1 < n ? m[k + 1] : a;
    const float f = static_cast<float>(t - static_cast<double>(k));
    float v = a + (b - a) * f;
    // Clamping comes before scaling, so the lowest result is -32767 and not -32768.
    v = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
    v = std::clamp(v, -32768.0f, 32767.0f);
    // Cuts toward zero. Converting a NaN here would be undefined, so this function must be given
    // finite samples only, as the random test does.
    out.samples.push_back(static_cast<std::int16_t>(v));
  }
  return out;
}

// Compares floats by their representation: unlike ==, this tells -0.0 from 0.0. The memcpy is the
// defined way to read those bits.
std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

TEST(DownmixResample, GivesTheExpectedSamples) {
  struct Case {
    std::string name;
    std::vector<float> block;
    std::uint16_t channels;
    std::uint32_t rate;
    std::vector<std::int16_t> samples;
  };
  // In the 8 kHz row the positions 0, 0.5, 1, 1.5, 2 and 2.5 give 0, 0.25, 0.5, 0, -0.5 and -0.5
  // before scaling. In the 48 kHz row frames 0 and 3 are kept, and the 0.9 values in between must
  // leave no trace.
  const Case cases[] = {
      {"mono 16 kHz passes through, clamped",
       {0.5f, -0.25f, 1.0f, 1.5f, -1.5f},
       1,
       16000,
       {16383, -8191, 32767, 32767, -32767}},
      {"stereo frames average their channels", {0.5f, 0.0f, -1.0f, 0.5f}, 2, 16000, {8191, -8191}},
      {"8 kHz doubles: midpoints between frames, the last frame repeated",
       {0.0f, 0.5f, -0.5f},
       1,
       8000,
       {0, 8191, 16383, 0, -16383, -16383}},
      {"48 kHz keeps every third frame",
       {0.1f, 0.9f, 0.9f, -0.2f, 0.9f, 0.9f, 0.3f},
       1,
       48000,
       {3276, -6553}},
      {"zero channels count as one", {0.25f, 0.25f}, 0, 16000, {8191, 8191}},
      {"a trailing partial frame is ignored", {1.0f, 1.0f, 0.5f}, 2, 16000, {32767}},
      {"empty block", {}, 2, 48000, {}},
      {"shorter than one frame", {0.7f}, 2, 48000, {}},
      {"input rate 0 resamples nothing", {0.5f, 0.5f}, 1, 0, {}},
      // Interpolating next to an infinity gives NaN even at a zero fraction.
      {"non-finite values become 0 instead of an undefined conversion",
       {std::numeric_limits<float>::quiet_NaN(), 2.0f, 0.5f,
        std::numeric_limits<float>::infinity()},
       1,
       16000,
       {0, 32767, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Downmixed d = downmix_resample(c.block, c.channels, c.rate, kCaptureRate);
    EXPECT_EQ(d.samples, c.samples);
    // The length function has to agree with the real output for each row, so that a buffer sized
    // by it fits exactly.
    EXPECT_EQ(downmix_resample_len(c.block.size(), c.channels, c.rate, kCaptureRate),
              c.samples.size());
  }
}

TEST(DownmixResample, SixteenBitMinimumBecomesMinusFullScale) {
  // Scaling by a power of two is exact, so the 16-bit minimum becomes exactly -1.0 and then
  // -32767, one above the type's lowest value.
  const std::vector<float> block = {static_cast<float>(-32768) * (1.0f / 32768.0f)};
  EXPECT_EQ(block[0], -1.0f);
  EXPECT_EQ(downmix_resample(block, 1, 16000, kCaptureRate).samples,
            std::vector<std::int16_t>{-32767});
}

TEST(DownmixResample, StereoAt48kHzGivesEveryThirdFrameMean) {
  std::vector<float> block(960 * 2);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (float& s : block) s = dist(rng);
  const Downmixed d = downmix_resample(block, 2, 48000, kCaptureRate);
  ASSERT_EQ(d.samples.size(), 320u);
  for (std::size_t j = 0; j < 320; ++j) {
    // Output j is input frame 3j, whose two samples start at index 6j; j = 2 reads 12 and 13. The
    // ratio is a whole number, so nothing is interpolated.
    const float m = (0.0f + block[6 * j] + block[6 * j + 1]) / 2.0f;
    ASSERT_EQ(d.samples[j], static_cast<std::int16_t>(m * 32767.0f)) << "at " << j;
  }
}

TEST(DownmixResample, LevelIsTheRootMeanSquareOfTheMonoBlock) {
  struct Case {
    std::string name;
    std::vector<float> block;
    std::uint16_t channels;
    float level;
  };
  const Case cases[] = {
      {"silence", {0.0f, 0.0f, 0.0f, 0.0f}, 2, 0.0f},
      {"full scale square wave", {1.0f, -1.0f, 1.0f, -1.0f}, 1, 1.0f},
      {"channels in opposite phase cancel", {0.8f, -0.8f, 0.8f, -0.8f}, 2, 0.0f},
      {"half scale", {0.5f, 0.5f, -0.5f, -0.5f}, 2, 0.5f},
      {"no whole frame gives 0, not NaN", {0.9f}, 4, 0.0f},
      {"empty", {}, 1, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The level does not depend on there being output: two stereo frames at 48 kHz give no sample,
    // yet the half scale row still expects 0.5.
    EXPECT_EQ(downmix_resample(c.block, c.channels, 48000, kCaptureRate).level, c.level);
  }
}

// Rates and layouts the platform may deliver, random and out-of-range samples, block
// lengths that leave partial frames: the fast form matches the plain reading exactly.
TEST(DownmixResample, MatchesThePlainReadingBitForBit) {
  struct Case {
    std::uint16_t channels;
    std::uint32_t rate;
  };
  // Mixes whole ratios, fractional ones, rates below 16 kHz, one just beside it (16001) and a
  // ratio as large as 37.5, with zero channels among the layouts.
  const Case cases[] = {{1, 16000}, {2, 48000}, {2, 44100},  {1, 8000},  {6, 22050},  {4, 96000},
                        {3, 11025}, {2, 32000}, {1, 192000}, {8, 44100}, {2, 12345},  {0, 24000},
                        {2, 8000},  {1, 44100}, {2, 96000},  {1, 11025}, {2, 600000}, {1, 16001}};
  // One seeded generator serves all rows, so a run can be repeated, but adding or moving a row
  // changes the blocks of those after it.
  std::mt19937 rng(42);
  // Goes past ±1 so that the clamping is exercised too.
  std::uniform_real_distribution<float> dist(-1.3f, 1.3f);
  std::uniform_int_distribution<std::size_t> length(0, 4000);
  for (const Case& c : cases) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(std::to_string(c.channels) + " ch at " + std::to_string(c.rate) + " Hz, round " +
                   std::to_string(round));
      std::vector<float> block(length(rng));
      for (float& s : block) s = dist(rng);
      if (round == 0) {
        // Signed zeros and full-scale values, where a reordered sum would show first.
        for (std::size_t i = 0; i < block.size(); ++i) {
          block[i] = i % 3 == 0 ? -0.0f : i % 3 == 1 ? 1.0f : -1.0f;
        }
      }
      const Downmixed want = reference(block, c.channels, c.rate);
      const Downmixed got = downmix_resample(block, c.channels, c.rate, kCaptureRate);
      ASSERT_EQ(got.samples, want.samples);
      ASSERT_EQ(bits(got.level), bits(want.level));
    }
  }
}

TEST(DownmixResample, IntoFormFillsOnlyTheFrontOfTheBuffer) {
  const std::vector<float> block = {0.5f, 0.5f, 0.25f, 0.25f, 1.0f, 1.0f};
  // The value 99 marks untouched places: three frames at 16 kHz write three samples, and the other
  // five must keep it.
  std::vector<std::int16_t> buf(8, 99);
  const float level = downmix_resample_into(block, 2, 16000, kCaptureRate, buf);
  EXPECT_EQ(buf, (std::vector<std::int16_t>{16383, 8191, 32767, 99, 99, 99, 99, 99}));
  EXPECT_EQ(bits(level), bits(downmix_resample(block, 2, 16000, kCaptureRate).level));
}

}  // namespace
}  // namespace quorbel::audio
