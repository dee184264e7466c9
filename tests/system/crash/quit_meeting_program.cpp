// The program itself (its run, set-up and quit on the fake desktop) with the fake sign-in
// service and backend in this process. Once the set-up step has run it starts a meeting,
// hands speech to the fake microphone (or, with QUORBEL_MEETING_OF=captions, has the
// caption bridge accept one caption of the extension's while the microphone stays quiet)
// and prints "recording"; with QUORBEL_QUIT_BY=tray it then chooses the tray's Quit,
// otherwise the test ends it with a signal.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/run.h"
#include "auth/auth_state.h"
#include "auth/backend_client.h"
#include "auth/password_sign_in.h"
#include "bridge/bridge_routes.h"
#include "commands/meeting_deps.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_backend/fake_backend.h"
#include "fake_platform/fake_audio_input.h"
#include "fake_platform/fake_desktop.h"
#include "framework/app_handle.h"
#include "meeting_recorder/meeting_recorder.h"
#include "program_on_fakes/fake_desktop_backend.h"
#include "state/app_state.h"

using namespace quorbel;
using namespace std::chrono_literals;

namespace {

constexpr const char* kApiKey = "qb_publishable_TESTquit0123456789abcdefghijkl";
constexpr const char* kEmail = "ana@example.com";
constexpr const char* kPassword = "quit-password";

void report(std::string_view line) {
  const std::string out = std::string(line) + "\n";
  if (::write(STDOUT_FILENO, out.data(), out.size()) < 0) std::_Exit(3);
}

std::vector<std::int16_t> speech(std::size_t ms) {
  std::vector<std::int16_t> s(ms * 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<std::int16_t>(3000 * std::sin(static_cast<double>(i) * 0.07));
  }
  return s;
}

// The program once its set-up step registered the state the meeting commands use.
struct Running {
  std::mutex mu;
  std::optional<AppHandle> app;  // guarded by mu
  std::optional<AppHandle> ready() {
    std::lock_guard lock(mu);
    if (app && app->try_state<state::AppState>() && app->try_state<auth::BackendClient>()) {
      return app;
    }
    return std::nullopt;
  }
};

// Drives the meeting from outside the event loop, as a page's commands would.
void record_then_quit(Running& running, std::stop_token stop) {
  std::optional<AppHandle> app;
  while (!stop.stop_requested() && !(app = running.ready())) std::this_thread::sleep_for(1ms);
  if (!app) return;
  const Status started = commands::start_meeting(*app, "en");
  if (!started.ok()) {
    report("meeting start failed: " + started.error_text());
    return;
  }
  const char* of = std::getenv("QUORBEL_MEETING_OF");
  if (of && std::string_view(of) == "captions") {
    const bridge::BridgeRequest post{
        "POST", "/captions", "",
        R"({"events":[{"id":"c1","ts":0,"name":"Ana","text":"captioned before quit"}]})"};
    const bridge::BridgeDeps bridge =
        commands::bridge_deps(*app, app->try_state<state::AppState>());
    while (!stop.stop_requested() &&
           bridge::route_bridge_request(bridge, post).body != R"({"meeting_active":true})") {
      std::this_thread::sleep_for(1ms);
    }
  } else {
    auto& audio = dynamic_cast<platform::FakeAudioInput&>(app->audio_input());
    while (!stop.stop_requested() && !audio.feed_i16("Microphone", speech(1'000))) {
      std::this_thread::sleep_for(1ms);
    }
  }
  report("recording");
  const char* by = std::getenv("QUORBEL_QUIT_BY");
  if (by && std::string_view(by) == "tray") {
    // The tray comes last in the set-up step.
    auto& desktop = dynamic_cast<platform::FakeDesktop&>(app->desktop());
    while (!stop.stop_requested() && !desktop.choose_tray_item("quit").ok()) {
      std::this_thread::sleep_for(1ms);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  test::FakeAuthService service{kApiKey};
  test::FakeBackend backend{&service};
  if (!service.start() || !backend.start()) {
    std::fprintf(stderr, "the fake services did not start\n");
    return 1;
  }
  service.add_user(kEmail, kPassword, kEmail);
  backend.set_transcript("said before quit");

  Running running;
  std::jthread driver([&running](std::stop_token stop) { record_then_quit(running, stop); });
  auth::AuthConfig config;
  config.auth_base_url = service.base_url();
  config.auth_api_key = kApiKey;
  config.request_timeout = std::chrono::seconds(5);
  const int code = app::run(
      argc, argv,
      [&config, &running](const AppHandle& app) {
        {
          std::lock_guard lock(running.mu);
          running.app = app;
        }
        const platform::StreamConfig plain{16'000, 1, platform::SampleFormat::I16};
        dynamic_cast<platform::FakeAudioInput&>(app.audio_input()).set_config("Microphone", plain);
        // The session the set-up step builds over the same store finds this sign-in.
        auth::AuthState state(app.credentials(), app.clock(), config);
        if (!auth::sign_in_with_password(state, kEmail, kPassword)) report("sign-in failed");
      },
      test::make_fake_desktop_backend, {.backend_base = backend.base_url(), .auth = config});
  driver.request_stop();
  driver.join();
  {
    std::lock_guard lock(running.mu);
    running.app.reset();
  }
  return code;
}
