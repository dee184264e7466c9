// The diarization upload of a two-hour meeting's system audio (230 MB of raw samples):
// the WAV is streamed from the file into the request, so the process's peak resident
// memory must barely move. The yardstick in the same run is `curl --data-binary @file`
// to the same server.
//
// The fake backend runs in a child process, so that the bodies it receives and keeps do
// not count against this process's memory. The scratch file lives under the temporary
// folder and is deleted at the end.
//
// Run by hand: build/tests/bench/diarize/diarize_upload_bench
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diarize/diarize.h"
#include "fake_backend/fake_backend.h"
#include "fake_backend/test_backend_client.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quorbel;

constexpr std::uint64_t kPcmBytes = 230ull * 1000 * 1000;

std::string g_base;  // the child's backend address
fs::path g_pcm;

long peak_rss_kib() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void make_pcm(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + i / 977);
  for (std::uint64_t left = kPcmBytes; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

// Runs the fake backend until the parent closes `stop_fd`; reports the address on `out_fd`.
[[noreturn]] void serve(int out_fd, int stop_fd) {
  test::FakeBackend backend;
  if (!backend.start().ok()) _exit(1);
  test::Reply empty;
  empty.body = "{}";
  backend.set_route_reply("/v1/diarize", empty);
  const std::string base = backend.base_url() + "\n";
  (void)!write(out_fd, base.data(), base.size());
  close(out_fd);
  char c;
  while (read(stop_fd, &c, 1) > 0) {
  }
  _exit(0);
}

void BM_DiarizeUploadStreamed(benchmark::State& state) {
  const test::TestBackendClient backend(g_base);
  const long before = peak_rss_kib();
  for (auto _ : state) {
    auto wav = diarize::diarize_wav_body(g_pcm);
    if (!wav.ok()) {
      state.SkipWithError(wav.error_text().c_str());
      return;
    }
    const std::uint64_t duration = (wav->size - 44) / 32;
    auto segments = diarize::diarize_request(backend.client(), "bench-token",
                                             std::move(wav).value(), "lt", duration);
    if (!segments.ok()) {
      state.SkipWithError(segments.error_text().c_str());
      return;
    }
  }
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - before) / 1024.0;
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kPcmBytes + 44)));
}

void BM_CurlDataBinary(benchmark::State& state) {
  const std::string url = g_base + "/v1/diarize?language=lt";
  const std::string data = "@" + g_pcm.string();
  std::vector<std::string> args = {"curl",
                                   "-s",
                                   "-o",
                                   "/dev/null",
                                   "-H",
                                   "content-type: audio/wav",
                                   "-H",
                                   "x-merlisk-duration-ms: 7187500",
                                   "--data-binary",
                                   data,
                                   url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot run curl");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPcmBytes));
}

BENCHMARK(BM_DiarizeUploadStreamed)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlDataBinary)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  g_pcm =
      fs::temp_directory_path() / ("quorbel_bench_diarize_" + std::to_string(getpid()) + ".pcm");
  make_pcm(g_pcm);

  int address[2];
  int stop[2];
  if (pipe(address) != 0 || pipe(stop) != 0) return 1;
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(address[0]);
    close(stop[1]);
    serve(address[1], stop[0]);
  }
  close(address[1]);
  close(stop[0]);
  char buffer[256];
  const ssize_t n = read(address[0], buffer, sizeof buffer);
  close(address[0]);
  if (n <= 1) return 1;
  g_base.assign(buffer, static_cast<std::size_t>(n - 1));

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  close(stop[1]);
  waitpid(child, nullptr, 0);
  std::error_code ec;
  fs::remove(g_pcm, ec);
  return 0;
}
