// The real program on the real desktop layer, signed in against the fake sign-in service
// and talking to the fake backend, both in this process on loopback; it finds the service
// as the installed program does, through MERLISK_AUTH_URL and MERLISK_AUTH_KEY, and is
// handed the backend's address for its set-up step. The shell tests drive it from outside (xdotool,
// paplay) and read what the backend received from files:
//   QUORBEL_E2E_OUT       folder for "upload-<n>.wav" (the file of the n-th transcription
//                         upload) and "upload-<n>.txt" ("<unix ms seen> <samples or refusal>");
//   QUORBEL_E2E_SIGN_IN   when set, signs in with a password before the program starts,
//                         which stores the session in the real credential store;
//   QUORBEL_E2E_ROUTES    "path=content,..." chat answers for other backend routes.
// A file "start-meeting" or "stop-meeting" put into the output folder starts or stops a
// meeting as the meeting view's commands do (the file is removed once acted on); a file
// "ask-view" is answered with "view.txt": the views the main window's page shows (their
// keys, space-separated; "none" without the window), its scroll position and where the
// Settings button's centre is ("home scroll=0 settings=120,180").
// It prints "stored session: <e-mail>" (or "none") once its credential store was read.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/run.h"
#include "auth/auth_state.h"
#include "auth/backend_client.h"
#include "auth/password_sign_in.h"
#include "auth/session_store.h"
#include "commands/meeting_deps.h"
#include "desktop_linux_probe/page_probe.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_backend/fake_backend.h"
#include "framework/app_handle.h"
#include "meeting_recorder/meeting_recorder.h"
#include "state/app_state.h"
#include "test_env/deadline.h"

namespace {

namespace fs = std::filesystem;
using namespace quorbel;

constexpr const char* kApiKey = "qb_publishable_TESTdesk0123456789abcdefghijk";
constexpr const char* kEmail = "ana@example.com";
constexpr const char* kPassword = "e2e-password";
constexpr const char* kTranscript = "Grüße, naïve café — 5 €";

std::int64_t unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Writes each new upload to the output folder as it arrives, the WAV before its note, so
// a test that sees the note finds the whole file.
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

void act_on_requests(Running& running, const fs::path& out) {
  auto app = running.ready();
  if (!app) return;
  std::error_code ec;
  if (fs::remove(out / "start-meeting", ec)) {
    Status started = commands::start_meeting(*app, std::nullopt);
    std::printf("meeting start: %s\n", started ? "ok" : started.error_text().c_str());
    std::fflush(stdout);
  }
  if (fs::remove(out / "stop-meeting", ec)) commands::stop_meeting(*app);
  if (fs::remove(out / "ask-view", ec)) {
    (void)app->post([desktop = &app->desktop(), out] {
      auto* gtk = dynamic_cast<platform::linux_desktop::GtkDesktop*>(desktop);
      auto answer = [out](const std::string& text) {
        std::ofstream(out / "view.txt.part") << text << '\n';
        fs::rename(out / "view.txt.part", out / "view.txt");
      };
      if (!gtk || !gtk->window_exists("history")) return answer("none");
      test::run_in_page(*gtk, "history", R"(
          const shown = [...document.querySelectorAll('section.view')].filter((s) => !s.hidden)
            .map((s) => [...s.classList].find((c) => c.startsWith('view-')).slice(5));
          const nav = document.querySelector('.nav-item[data-view="settings"]').getBoundingClientRect();
          return shown.join(' ') + ' scroll=' + document.querySelector('.main').scrollTop +
            ' settings=' + Math.round(nav.x + nav.width / 2) + ',' + Math.round(nav.y + nav.height / 2);)",
                        [answer](Result<std::string> r) {
                          // The script's value comes as JSON text: a quoted string.
                          std::string text = r ? *r : "error " + r.error_text();
                          if (text.size() >= 2 && text.front() == '"')
                            text = text.substr(1, text.size() - 2);
                          answer(text);
                        });
    });
  }
}

void dump_uploads(const test::FakeBackend& backend, Running& running, const fs::path& out,
                  std::stop_token stop) {
  std::size_t written = 0;
  while (!stop.stop_requested()) {
    act_on_requests(running, out);
    auto uploads = backend.uploads();
    for (; written < uploads.size(); ++written) {
      const auto& u = uploads[written];
      const std::string stem = (out / ("upload-" + std::to_string(written + 1))).string();
      std::ofstream(stem + ".wav", std::ios::binary) << u.file;
      std::ofstream note(stem + ".txt.part");
      note << unix_ms() << ' '
           << (u.refusal.empty() ? std::to_string(u.wav_samples.value_or(0)) : u.refusal) << '\n';
      note.close();
      fs::rename(stem + ".txt.part", stem + ".txt");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
  backend.set_transcript(kTranscript);
  if (const char* routes = std::getenv("QUORBEL_E2E_ROUTES")) {
    std::stringstream list(routes);
    for (std::string item; std::getline(list, item, ',');) {
      if (auto eq = item.find('='); eq != std::string::npos)
        backend.set_route_reply(item.substr(0, eq),
                                test::FakeBackend::chat_reply(item.substr(eq + 1)));
    }
  }
  ::setenv("MERLISK_AUTH_URL", service.base_url().c_str(), 1);
  ::setenv("MERLISK_AUTH_KEY", kApiKey, 1);

  Running running;
  std::jthread dumper;
  if (const char* out = std::getenv("QUORBEL_E2E_OUT")) {
    dumper = std::jthread([&backend, &running, dir = fs::path(out)](std::stop_token stop) {
      dump_uploads(backend, running, dir, stop);
    });
  }

  const int code = app::run(
      argc, argv,
      [&running](const AppHandle& app) {
        {
          std::lock_guard lock(running.mu);
          running.app = app;
        }
        // Over the program's credential store and the service the environment names, as the
        // set-up step builds its own session, which then finds what this one stored.
        auth::AuthState state(app.credentials(), app.clock(), auth::auth_config_from_environment());
        if (std::getenv("QUORBEL_E2E_SIGN_IN")) {
          auto signed_in = auth::sign_in_with_password(state, kEmail, kPassword);
          if (!signed_in)
            std::printf("sign-in failed: %s\n", auth::auth_error_debug(signed_in.error()).c_str());
        }
        auto email = auth::signed_in_email(state);
        std::printf("stored session: %s\n", email ? email->c_str() : "none");
        std::fflush(stdout);
      },
      {}, {.backend_base = backend.base_url()});
  {
    std::lock_guard lock(running.mu);
    running.app.reset();
  }
  return code;
}
