#include "app/setup.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bridge/meet_bridge.h"
#include "detector/meeting_detector.h"
#include "ipc/app_state.h"
#include "ipc/orchestrator_handle.h"
#include "ipc/windows.h"
#include "language/daily_coach.h"
#include "orchestrator/orchestrator_loop.h"
#include "support/log.h"
#include "web/window_icon.h"
#include "wiki/daily_wiki_ingest.h"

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

// Starts a thread that is never joined. A thread that cannot be started ends the program.
template <class Body>
Status start_detached(Body body, const AppHandle& app) {
  try {
    std::thread(body, app).detach();
  } catch (const std::system_error& e) {
    return error(std::string("failed to spawn thread: ") + e.what());
  }
  return ok_status();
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
  tray.on_menu = [app](const std::string& id) { ipc::on_tray_menu_event(app, id); };
  tray.on_icon = [app](const platform::TrayIconEvent& event) { ipc::on_tray_icon_event(app, event); };
  return tray;
}

}  // namespace

Status setup_app(AppHandle& app) {
  auto data_dir = app.app_data_dir();
  if (!data_dir) return data_dir.error();
  std::error_code ec;
  fs::create_directories(*data_dir, ec);
  if (ec) return error(ec.message());

  // AppState is registered before anything that looks it up is started.
  app.manage(ipc::AppState::create(*data_dir / "settings.json"));

  const fs::path marker = *data_dir / ".autostart_initialized";
  const bool first_run = is_first_run(marker);
  if (first_run) {
    if (Status enabled = app.autostart().enable(); !enabled) {
      log::warn(kTarget, "failed to enable autostart by default", {{"e", enabled.error_text()}});
    }
    // Written even when enabling failed, so a refused autostart is not retried on every start.
    write_marker(marker);
  }

  auto orchestrator = orchestrator::start_orchestrator(app);
  if (!orchestrator) return orchestrator.error();
  detector::start_meeting_detector(app);
  bridge::start_meet_bridge(app);
  try {
    std::jthread([app](std::stop_token stop) { wiki::daily_wiki_ingest_thread(app, stop); })
        .detach();
  } catch (const std::system_error& e) {
    return error(std::string("failed to spawn thread: ") + e.what());
  }
  // Until an owner keeps this thread and stops it, its stop token is never signalled.
  if (Status started = start_detached(
          [](AppHandle a) { language::daily_coach_check_thread(std::move(a), std::stop_token{}); },
          app);
      !started) {
    return started;
  }

  // Registered only now: until every dictation thread runs, its users find nothing.
  app.manage(std::make_shared<ipc::OrchestratorHandle>(std::move(*orchestrator)));

  if (Status tray = app.desktop().set_tray(tray_for(app)); !tray) return tray;

  if (first_run) (void)ipc::open_history_window(app);
  return ok_status();
}

}  // namespace quorbel::app
