// Our block resampler beside libsamplerate's linear converter on the same input:
// 48 kHz stereo float blocks of 480 frames (10 ms), as a typical microphone delivers
// them. Each benchmark reports `x_realtime`: seconds of audio processed per second of
// wall time. `allocs_per_block` counts heap allocations made while processing.
//
// The level is one chain of dependent additions, so our figure is sensitive to other
// work on the same core; compare the two with interleaved repetitions:
//   resample_bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio/downmix_resample.h"

namespace {

// Counts allocations of this benchmark binary, to show the block path makes none.
std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Out of line, so the compiler cannot pair a library allocation with free() below.
[[gnu::noinline]] void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr std::size_t kFrames = 480;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint32_t kRate = 48000;
constexpr double kBlockSeconds = static_cast<double>(kFrames) / kRate;

std::vector<float> test_block() {
  std::vector<float> block(kFrames * kChannels);
  for (std::size_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    block[2 * i] = static_cast<float>(0.6 * std::sin(2 * M_PI * 440 * t));
    block[2 * i + 1] = static_cast<float>(0.4 * std::sin(2 * M_PI * 660 * t + 0.3));
  }
  return block;
}

void report(benchmark::State& state, std::uint64_t allocations) {
  const double blocks = static_cast<double>(state.iterations());
  state.counters["x_realtime"] =
      benchmark::Counter(blocks * kBlockSeconds, benchmark::Counter::kIsRate);
  state.counters["allocs_per_block"] = static_cast<double>(allocations) / blocks;
}

void BM_DownmixResample(benchmark::State& state) {
  const std::vector<float> block = test_block();
  std::vector<std::int16_t> out(
      quorbel::audio::downmix_resample_len(block.size(), kChannels, kRate, 16000));
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    float level = quorbel::audio::downmix_resample_into(block, kChannels, kRate,
                                                        quorbel::audio::kCaptureRate, out);
    benchmark::DoNotOptimize(level);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  report(state, g_allocations.load() - before);
}
BENCHMARK(BM_DownmixResample);

void BM_LibsamplerateLinear(benchmark::State& state) {
  const std::vector<float> block = test_block();
  std::vector<float> out(kFrames * kChannels);
  int err = 0;
  SRC_STATE* src = src_new(SRC_LINEAR, kChannels, &err);
  if (src == nullptr) {
    state.SkipWithError(src_strerror(err));
    return;
  }
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    SRC_DATA data{};
    data.data_in = block.data();
    data.input_frames = static_cast<long>(kFrames);
    data.data_out = out.data();
    data.output_frames = static_cast<long>(kFrames);
    data.src_ratio = 16000.0 / kRate;
    data.end_of_input = 0;
    src_process(src, &data);
    benchmark::DoNotOptimize(data.output_frames_gen);
    benchmark::ClobberMemory();
  }
  report(state, g_allocations.load() - before);
  src_delete(src);
}
BENCHMARK(BM_LibsamplerateLinear);

// The whole job done with libsamplerate's help: the block mixed to mono with its level,
// resampled by the linear converter, converted to 16-bit.
void BM_LibsamplerateLinearFullJob(benchmark::State& state) {
  const std::vector<float> block = test_block();
  std::vector<float> mono(kFrames);
  std::vector<float> resampled(kFrames);
  std::vector<short> out(kFrames);
  int err = 0;
  SRC_STATE* src = src_new(SRC_LINEAR, 1, &err);
  if (src == nullptr) {
    state.SkipWithError(src_strerror(err));
    return;
  }
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    float sum_sq = 0.0f;
    for (std::size_t i = 0; i < kFrames; ++i) {
      mono[i] = (block[2 * i] + block[2 * i + 1]) / 2.0f;
      sum_sq += mono[i] * mono[i];
    }
    float level = std::sqrt(sum_sq / static_cast<float>(kFrames));
    SRC_DATA data{};
    data.data_in = mono.data();
    data.input_frames = static_cast<long>(kFrames);
    data.data_out = resampled.data();
    data.output_frames = static_cast<long>(kFrames);
    data.src_ratio = 16000.0 / kRate;
    src_process(src, &data);
    src_float_to_short_array(resampled.data(), out.data(),
                             static_cast<int>(data.output_frames_gen));
    benchmark::DoNotOptimize(level);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  report(state, g_allocations.load() - before);
  src_delete(src);
}
BENCHMARK(BM_LibsamplerateLinearFullJob);

}  // namespace

BENCHMARK_MAIN();
