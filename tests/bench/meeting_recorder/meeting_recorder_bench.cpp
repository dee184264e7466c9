// The meeting recorder thread's own work for one minute of meeting: three 20-second
// pieces, each with the system audio appended to its file, the level of both sources
// measured, both encoded as WAVs and transcribed by a fake backend in this process that
// answers at once. The CPU column is the recorder thread's CPU time per minute of
// audio (the server's threads are not counted); compare it with the capture's own cost,
// resample_bench's x_realtime for the two sources.
//
// Run by hand: build/tests/bench/meeting_recorder/meeting_recorder_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "auth/auth_state.h"
#include "auth/backend_client.h"
#include "auth/credential_entry.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_backend/fake_backend.h"
#include "fake_platform/fake_platform.h"
#include "framework/app_handle.h"
#include "meeting_recorder/meeting_recorder.h"
#include "records/account_records.h"
#include "records/json_write.h"
#include "signed_in_app/stored_session.h"
#include "state/app_state.h"
#include "support/log.h"
#include "support/task_pool.h"
#include "transcribe/transcribe_request.h"

namespace {

namespace fs = std::filesystem;
using namespace quorbel;

constexpr const char* kApiKey = "qb_publishable_BENCHk3y0123456789abcdefghijklm";
constexpr std::size_t kPieceSamples = 20 * 16'000;

std::vector<std::int16_t> speech(double phase) {
  std::vector<std::int16_t> s(kPieceSamples);
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<std::int16_t>(3000 * std::sin(static_cast<double>(i) * 0.07 + phase));
  }
  return s;
}

struct World {
  World() {
    (void)service.start();
    (void)backend.start();
    backend.set_transcript("we agreed to move the launch to the second week of March");
    dir = fs::temp_directory_path() / "quorbel_bench_meeting_recorder";
    fs::remove_all(dir);
    fs::create_directories(dir);
    state = state::AppState::create(dir / "settings.json");
    app.manage(state);
    auth::AuthConfig config;
    config.auth_base_url = service.base_url();
    config.auth_api_key = kApiKey;
    tokens = std::make_shared<auth::AuthState>(fake.credentials, fake.clock, config);
    app.manage(tokens);
    client = std::make_unique<auth::BackendClient>(backend.base_url(), *tokens);
    (void)test::store_signed_in_session(service, fake.credentials, "bench@example.com");
  }
  ~World() { fs::remove_all(dir); }

  test::FakeAuthService service{kApiKey};
  test::FakeBackend backend{&service};
  fs::path dir;
  platform::FakePlatform fake;
  TaskPool pool;
  AppHandle app{fake.platform(), pool, program_package_info()};
  std::shared_ptr<state::AppState> state;
  std::shared_ptr<auth::AuthState> tokens;
  std::unique_ptr<auth::BackendClient> client;
};

void BM_RecorderMinute(benchmark::State& st) {
  log::Options options;
  options.console_fd = -1;
  static log::Guard guard = log::start(options);
  World w;
  const std::vector<std::int16_t> mic = speech(0.0);
  const std::vector<std::int16_t> system = speech(1.3);
  const auto endpoint = transcribe::transcribe_endpoint(*w.client);
  for (auto _ : st) {
    auto writer = meeting::SystemAudioWriter::create(w.dir / "bench.others.pcm");
    std::vector<records::Segment> transcript;
    for (int piece = 0; piece < 3; ++piece) {
      writer.write(system);
      meeting::meeting_chunk(w.app.events(), *w.client, endpoint, "auto", piece * 20'000u, mic,
                             system, transcript);
    }
    if (transcript.size() != 6) st.SkipWithError("a piece was not transcribed");
  }
  st.counters["audio_minutes"] = static_cast<double>(st.iterations());
}

BENCHMARK(BM_RecorderMinute)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
