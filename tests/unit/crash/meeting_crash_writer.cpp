// Records meetings one after another on the fakes, as the program records them (the real
// recorder, the fake backend on loopback, a manual clock), and reports on standard output
// what it has made, each line written unbuffered once it is true:
//   "seg <id> <n>"  meeting <id> has <n> transcribed segments;
//   "stop <id>"     the meeting is being stopped (it finishes: save, notes, update);
//   "done <id>"     the meeting has finished.
// The crash test kills it at random moments of both phases.
//
//   meeting_crash_writer <data folder>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "auth/auth_state.h"
#include "auth/backend_client.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_backend/fake_backend.h"
#include "framework/app_handle.h"
#include "state/app_state.h"
#include "meeting/meeting_recorder.h"
#include "fake_platform/fake_platform.h"
#include "signed_in_app/stored_session.h"
#include "support/task_pool.h"
#include "test_env/deadline.h"

namespace fs = std::filesystem;
using namespace quorbel;
using namespace std::chrono_literals;

namespace {

constexpr const char* kApiKey = "qb_publishable_TESTcrash123456789abcdefghijkl";

void report(const std::string& line) {
  const std::string out = line + "\n";
  if (::write(STDOUT_FILENO, out.data(), out.size()) < 0) std::_Exit(3);
}

[[noreturn]] void fail(std::string_view what) {
  std::fprintf(stderr, "meeting_crash_writer: %.*s\n", static_cast<int>(what.size()), what.data());
  std::_Exit(2);
}

std::vector<std::int16_t> speech(std::size_t ms) {
  std::vector<std::int16_t> s(ms * 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<std::int16_t>(3000 * std::sin(static_cast<double>(i) * 0.07));
  }
  return s;
}

std::size_t count(const platform::FakeDesktop& desktop, std::string_view event,
                  std::string_view payload = {}) {
  std::size_t n = 0;
  for (const auto& b : desktop.broadcasts()) {
    if (b.event == event && (payload.empty() || b.payload == payload)) ++n;
  }
  return n;
}

// The writer's own waits, for what its recorder thread does; it is killed long before.
void wait_until(const std::function<bool()>& done, std::string_view what) {
  const auto deadline = std::chrono::steady_clock::now() + test::deadline(10s);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) fail(fmt::format("waiting for {}", what));
    std::this_thread::sleep_for(200us);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) fail("usage: meeting_crash_writer <data folder>");
  const fs::path dir = argv[1];
  ::setenv("TZ", "UTC0", 1);
  ::tzset();

  test::FakeAuthService service{kApiKey};
  test::FakeBackend backend{&service};
  if (!service.start().ok() || !backend.start().ok()) fail("the fake services did not start");
  backend.set_transcript("hello");
  test::Reply notes = test::FakeBackend::chat_reply(R"({"title":"Sync","tldr":"We met."})");
  notes.delay = 3ms;  // the finishing lasts a little, as it does with a real model
  backend.set_route_reply("/v1/notes", notes);

  platform::FakePlatform fake;
  TaskPool pool;
  AppHandle app(fake.platform(), pool, program_package_info());
  (void)app.manage(state::AppState::create(dir / "settings.json"));
  auth::AuthConfig config;
  config.auth_base_url = service.base_url();
  config.auth_api_key = kApiKey;
  config.request_timeout = 5s;
  auto tokens = std::make_shared<auth::AuthState>(fake.credentials, fake.clock, config);
  (void)app.manage(tokens);
  (void)app.manage(std::make_shared<auth::BackendClient>(backend.base_url(), *tokens));
  if (!test::store_signed_in_session(service, fake.credentials).ok()) fail("no session");
  fake.clock.set_unix_ms(1'765'000'000'000);
  const platform::StreamConfig plain{16'000, 1, platform::SampleFormat::I16};
  fake.audio_input.set_config("Microphone", plain);
  fake.audio_input.set_config("Speakers", plain);

  for (std::size_t meetings = 1;; ++meetings) {
    const std::string id = meeting::meeting_id_at(fake.clock.unix_ms());
    if (!meeting::cmd_start_meeting(app, "en").ok()) fail("the meeting did not start");
    std::size_t segments = 0;
    // One to three full pieces, then the piece the stop ends; each with both sources.
    const std::size_t pieces = 1 + meetings % 3;
    for (std::size_t piece = 0; piece <= pieces; ++piece) {
      fake.clock.wait_for_sleepers(1);
      const std::size_t transcripts = count(fake.desktop, "meeting-transcript");
      (void)fake.audio_input.feed_i16("Microphone", speech(1'000));
      (void)fake.audio_input.feed_i16("Speakers", speech(1'000));
      if (piece < pieces) {
        fake.clock.advance(20s);
      } else {
        report(fmt::format("stop {}", id));
        meeting::cmd_stop_meeting(app);
      }
      wait_until([&] { return count(fake.desktop, "meeting-transcript") > transcripts; },
                 "a transcript");
      segments += 2;
      report(fmt::format("seg {} {}", id, segments));
    }
    wait_until([&] { return count(fake.desktop, "meeting-status", R"("stopped")") >= meetings; },
               "the end of the meeting");
    report(fmt::format("done {}", id));
    fake.clock.advance(1s);  // the next meeting starts in another second: its own id
  }
}
