#include "app/setup.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "auth/auth_state.h"
#include "auth/backend_client.h"
#include "auth/backend_url.h"
#include "bridge/meet_bridge.h"
#include "commands/dictation_deps.h"
#include "commands/language_deps.h"
#include "commands/meeting_deps.h"
#include "commands/wiki_deps.h"
#include "detector/meeting_detector.h"
#include "framework/service_threads.h"
#include "language/daily_coach.h"
#include "meeting/meeting_journal.h"
#include "meeting/meeting_list.h"
#include "meeting/meeting_store.h"
#include "orchestrator/orchestrator_handle.h"
#include "orchestrator/orchestrator_loop.h"
#include "state/app_state.h"
#include "support/log.h"
#include "transcribe/dictation_worker.h"
#include "web/window_icon.h"
#include "wiki/daily_wiki_ingest.h"
#include "wiki/wiki_graph.h"
#include "wiki/wiki_pages.h"
#include "windows/windows.h"

namespace quorbel::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "merlisk";

// The start is a first run exactly when the marker's metadata cannot be read; what the
// marker holds is never looked at.
bool is_first_run(const fs::path& marker) {
  std::error_code ec;
  fs::file_status st = fs::status(marker, ec);
  return ec || !fs::exists(st);
}

void write_marker(const fs::path& marker) {
  // A marker that cannot be written only means the next start is a first run again.
  std::ofstream out(marker, std::ios::binary | std::ios::trunc);
  out << '1';
}

// The orchestrator's services: the dictation worker, whose outcome goes back on the
// orchestrator's channel, and the task pool for the helpers (cue, tick, grace timer,
// worker), which the owner of the platform joins before the platform goes away.
orchestrator::OrchestratorServices orchestrator_services(
    const AppHandle& app, const std::shared_ptr<state::AppState>& state,
    const std::shared_ptr<auth::BackendClient>& backend) {
  using orchestrator::DictationEvent;
  orchestrator::OrchestratorServices services;
  // The state and the client are held with the worker's dependencies, which refer to them.
  services.worker = [state, backend,
                     deps = std::make_shared<const transcribe::DictationDeps>(
                         commands::dictation_deps(app, *state, *backend))](
                        ChannelPtr<DictationEvent> sender, std::vector<std::int16_t> samples,
                        std::uint64_t duration_ms) {
    auto sink = [sender = std::move(sender)](transcribe::WorkerOutcome outcome) {
      (void)sender->send(outcome == transcribe::WorkerOutcome::Finished
                             ? DictationEvent::TranscriptionFinished
                             : DictationEvent::TranscriptionFailed);
    };
    transcribe::do_transcribe(*deps, std::move(sink), std::move(samples), duration_ms);
  };
  services.start_helper = [spawner = app.spawner()](orchestrator::Helper,
                                                    std::function<void()> body) {
    return spawner.spawn(std::move(body));
  };
  return services;
}

platform::Tray tray_for(const AppHandle& app) {
  platform::Tray tray;
  const auto& icon = web::default_window_icon();
  tray.icon.assign(icon.begin(), icon.end());
  tray.icon_width = web::kWindowIconSize;
  tray.icon_height = web::kWindowIconSize;
  tray.items = {
      {"history", "History", true},
      {"settings", "Settings", true},
      {"quit", "Quit", true},
  };
  tray.on_menu = [app](const std::string& id) { windows::on_tray_menu_event(app, id); };
  tray.on_icon = [app](const platform::TrayIconEvent& event) {
    windows::on_tray_icon_event(app, event);
  };
  return tray;
}

}  // namespace

Status setup_app(AppHandle& app, const SetupOptions& options) {
  auto data_dir = app.app_data_dir();
  if (!data_dir) return data_dir.error();
  std::error_code ec;
  fs::create_directories(*data_dir, ec);
  if (ec) return error(ec.message());

  // AppState is registered before anything that looks it up is started.
  const std::shared_ptr<state::AppState> state =
      state::AppState::create(*data_dir / "settings.json");
  app.manage(state);
  // The one session of the run: the backend client takes its tokens from it, the account
  // commands work on it.
  const auto account =
      auth::program_auth_state(app.credentials(), app.clock(), app.events(),
                               options.auth ? *options.auth : auth::auth_config_from_environment());
  app.manage(account);
  // The backend's address is read once, here, for the whole run; every backend request
  // goes through this one client.
  const auto backend = std::make_shared<auth::BackendClient>(
      options.backend_base ? *options.backend_base : auth::backend_base_url(), *account);
  app.manage(backend);
  // Before any meeting can start: what an earlier run left unsaved becomes stored meetings.
  const std::int64_t now_ms = app.clock().unix_ms();
  const fs::path meetings = meeting::meetings_dir(*data_dir / "settings.json");
  (void)meeting::recover_interrupted_meetings(meetings,
                                              now_ms < 0 ? 0 : static_cast<std::uint64_t>(now_ms));
  // The Mind Map's graph and the meeting list's index are brought up to date off the main
  // thread now, so neither view's first open reads every page or transcript.
  (void)app.spawn([meetings, wiki = wiki::wiki_dir_for(*data_dir / "settings.json")] {
    (void)wiki::wiki_graph(wiki);
    (void)meeting::list_meeting_summaries(meetings);
  });

  const fs::path marker = *data_dir / ".autostart_initialized";
  const bool first_run = is_first_run(marker);
  if (first_run) {
    if (Status enabled = app.autostart().enable(); !enabled) {
      log::warn(kTarget, "failed to enable autostart by default", {{"e", enabled.error_text()}});
    }
    // Written even when enabling failed, so a refused autostart is not retried on every start.
    write_marker(marker);
  }

  auto orchestrator = orchestrator::start_orchestrator(
      commands::orchestrator_deps(app, state->settings_path), commands::hotkey_deps(app),
      orchestrator_services(app, state, backend));
  if (!orchestrator) return orchestrator.error();
  // The long-lived services; a thread that cannot be started ends the program.
  ServiceThreads& threads = service_threads(app);
  if (Status s = threads.start(
          app, "meeting detector",
          [deps = commands::detector_deps(app, state)](AppHandle, std::stop_token stop) {
            detector::meeting_window_detector(deps, stop);
          });
      !s) {
    return s;
  }
  if (Status s = threads.start(
          app, "caption bridge",
          [deps = commands::bridge_deps(app, state)](AppHandle, std::stop_token stop) {
            bridge::meet_bridge_listener(deps, stop);
          });
      !s) {
    return s;
  }
  // The daily threads hold the state and the client their dependencies refer to.
  if (Status s = threads.start(
          app, "daily wiki ingest",
          [deps = commands::wiki_ingest_deps(app, *state, *backend), state, backend](
              AppHandle, std::stop_token stop) { wiki::daily_wiki_ingest_thread(deps, stop); });
      !s) {
    return s;
  }
  if (Status s = threads.start(
          app, "daily coach",
          [deps = commands::daily_coach_deps(app, *state, *backend), state, backend](
              AppHandle, std::stop_token stop) { language::daily_coach_check_thread(deps, stop); });
      !s) {
    return s;
  }

  // Registered only now: until every dictation thread runs, its users find nothing.
  app.manage(std::make_shared<orchestrator::OrchestratorHandle>(std::move(*orchestrator)));

  if (Status tray = app.desktop().set_tray(tray_for(app)); !tray) return tray;

  if (first_run) (void)windows::open_history_window(app);
  // Built now, hidden: a page built at the press would stay blank for the first seconds.
  (void)windows::prepare_indicator(app);
  return ok_status();
}

}  // namespace quorbel::app
