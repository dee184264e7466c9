// The dictation worker's own work on a 30-second recording against a fake backend that
// answers at once: WAV, form, request, answer, filters, history add with its save of 500
// entries, typing into the fake keyboard. The yardstick in the same binary is a bare
// libcurl multipart POST of the same WAV to the same server followed by the same history
// add and save. The sign-in is done once before timing; the token is then cached, as in
// a running program.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "auth/auth_state.h"
#include "auth/backend_client.h"
#include "auth/credential_entry.h"
#include "commands/dictation_deps.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_backend/fake_backend.h"
#include "fake_platform/fake_platform.h"
#include "framework/app_handle.h"
#include "history/history_store.h"
#include "records/account_records.h"
#include "records/json_write.h"
#include "records/settings.h"
#include "signed_in_app/stored_session.h"
#include "state/app_state.h"
#include "support/channel.h"
#include "support/log.h"
#include "support/task_pool.h"
#include "transcribe/dictation_worker.h"
#include "transcribe/wav.h"

namespace {

namespace fs = std::filesystem;
using namespace quorbel;

// The fake sign-in service and the client's AuthConfig both take this key, so the two sides agree.
constexpr const char* kApiKey = "qb_publishable_BENCHk3y0123456789abcdefghijklm";
constexpr std::uint64_t kDurationMs = 30'000;

const std::string kTranscript =
    "Okay so for the quarterly review I want to cover three things first the budget which is "
    "on track second the hiring plan where we are two people behind and third the launch date "
    "which moves to the second week of March because the vendor needs more time for testing.";

// Gives 30,000 ms * 16 samples per ms = 480,000 samples, the same on every call. Values run from
// -3000 to 2999: i = 0 gives -3000, i = 1 gives 7919 % 6000 - 3000 = -1081. The subtraction wraps
// in unsigned arithmetic, and the cast to 16 bits brings the negative value back.
std::vector<std::int16_t> recording() {
  std::vector<std::int16_t> s(kDurationMs * 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<std::int16_t>((i * 7919) % 6000 - 3000);
  }
  return s;
}

void fill_history(history::HistoryStore& store) {
  for (int i = 0; i < 500; ++i) {
    history::history_add(store,
                         history::history_entry_new(platform::SystemClock{}, 0, 4000, kTranscript));
  }
}

// Clears what an earlier run left, so the history and settings start from nothing. Each caller
// passes its own name to keep the folders apart.
fs::path bench_dir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("quorbel_bench_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The fake sign-in service, the fake backend and the running program over the fakes.
struct World {
  // The order matters: both servers start before their base URLs are read, and the settings file
  // is written before AppState is created from its path.
  World() {
    (void)service.start();
    (void)backend.start();
    backend.set_transcript(kTranscript);

    dir = bench_dir("worker");
    Settings settings;
    settings.beep_on_stop = false;
    settings.ai_cleanup = false;
    (void)save_settings(dir / "settings.json", settings);
    state = state::AppState::create(dir / "settings.json");
    fill_history(*state->history_store);
    app.manage(state);

    auth::AuthConfig config;
    config.auth_base_url = service.base_url();
    config.auth_api_key = kApiKey;
    tokens = std::make_shared<auth::AuthState>(fake.credentials, fake.clock, config);
    app.manage(tokens);
    client = std::make_unique<auth::BackendClient>(backend.base_url(), *tokens);
    (void)test::store_signed_in_session(service, fake.credentials, "bench@example.com");
  }

  // Members are destroyed in reverse order, so the client goes before the tokens it was built on,
  // and the app before the pool and the fake platform it was given.
  test::FakeAuthService service{kApiKey};
  test::FakeBackend backend;
  fs::path dir;
  platform::FakePlatform fake;
  TaskPool pool;
  AppHandle app{fake.platform(), pool, program_package_info()};
  std::shared_ptr<state::AppState> state;
  std::shared_ptr<auth::AuthState> tokens;
  std::unique_ptr<auth::BackendClient> client;
};

// Built on the first call and then shared by both benchmarks and all their repetitions, so the
// set-up runs once, ahead of the timed loops.
World& world() {
  static World w;
  return w;
}

void quiet_log() {
  log::Options options;
  options.console_fd = -1;
  // Being static, the guard is made once and lives until the program exits; later calls change
  // nothing.
  static log::Guard guard = log::start(options);
}

void BM_DictationWorker(benchmark::State& st) {
  quiet_log();
  World& w = world();
  const std::vector<std::int16_t> samples = recording();
  auto channel = make_channel<transcribe::WorkerOutcome>();
  transcribe::OutcomeSink sink = [channel](transcribe::WorkerOutcome o) { (void)channel->send(o); };
  // As the program builds them: the indicator is closed through the main thread.
  const transcribe::DictationDeps deps = commands::dictation_deps(w.app, *w.state, *w.client);
  for (auto _ : st) {
    st.PauseTiming();
    std::vector<std::int16_t> copy = samples;  // the orchestrator hands over its buffer
    st.ResumeTiming();
    // The buffer is moved away here, which is why each iteration needs a fresh copy, made while
    // the clock is stopped.
    transcribe::do_transcribe(deps, sink, std::move(copy), kDurationMs);
    st.PauseTiming();
    // Nothing waits here: the sink must have been called by the time do_transcribe returns, or the
    // iteration counts as failed.
    if (channel->try_recv() != transcribe::WorkerOutcome::Finished) {
      st.SkipWithError("worker did not finish");
    }
    // Runs the work left for the main thread off the clock, so that it does not pile up over the
    // iterations.
    w.fake.desktop.run_until_idle([](platform::RunEvent& e) { e.prevent_exit = true; });
    st.ResumeTiming();
  }
}

// libcurl may call this several times for one answer, hence the append. Returning any count other
// than the bytes received would abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

void BM_BareCurlPostAndPersist(benchmark::State& st) {
  quiet_log();
  World& w = world();
  // Encoded once, outside the timing, whereas the worker encodes its WAV in every iteration.
  const std::string wav = transcribe::encode_wav16k(recording()).value();
  const std::string url = w.backend.base_url() + "/v1/transcribe";
  const fs::path dir = bench_dir("curl");
  // The folder is new, so the store starts empty; filling it to its limit of 500 makes each timed
  // add work on a full history.
  auto store = history::history_load(dir / "history.json", 500);
  fill_history(*store);

  for (auto _ : st) {
    // A new handle has no connection to reuse, so each iteration also pays for connecting.
    CURL* curl = curl_easy_init();
    curl_mime* mime = curl_mime_init(curl);
    auto field = [&](const char* name, const char* value) {
      curl_mimepart* part = curl_mime_addpart(mime);
      curl_mime_name(part, name);
      curl_mime_data(part, value, CURL_ZERO_TERMINATED);
    };
    field("model", "whisper-large-v3");
    field("response_format", "json");
    field("temperature", "0");
    curl_mimepart* file = curl_mime_addpart(mime);
    curl_mime_name(file, "file");
    // The length is passed explicitly because WAV data contains zero bytes.
    curl_mime_data(file, wav.data(), wav.size());
    curl_mime_filename(file, "audio.wav");
    curl_mime_type(file, "audio/wav");
    field("language", "en");
    curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer bench-token");
    headers = curl_slist_append(headers, "x-merlisk-duration-ms: 30000");
    // An empty value removes the Expect header, which libcurl could otherwise send with a large
    // body and then pause for the server's go-ahead.
    headers = curl_slist_append(headers, "Expect:");
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 60000L);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The headers and the form are only borrowed by the handle, so they are freed after the
    // transfer has ended.
    curl_slist_free_all(headers);
    curl_mime_free(mime);
    curl_easy_cleanup(curl);
    // Both checks are needed: without CURLOPT_FAILONERROR, an HTTP error status still yields
    // CURLE_OK.
    if (rc != CURLE_OK || status != 200) st.SkipWithError("bare POST failed");
    history::history_add(
        *store, history::history_entry_new(platform::SystemClock{}, 0, kDurationMs, kTranscript));
    benchmark::DoNotOptimize(body);
  }
}

// Real time is used because waiting for the server and the disk would not show in CPU time.
BENCHMARK(BM_DictationWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_BareCurlPostAndPersist)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7);

}  // namespace

BENCHMARK_MAIN();
