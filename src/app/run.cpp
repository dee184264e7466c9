#include "app/run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/context.h"
#include "app/desktop_backend.h"
#include "app/log_dir.h"
#include "app/page_commands.h"
#include "app/path_text.h"
#include "app/remote_dictation.h"
#include "app/setup.h"
#include "app/termination.h"
#include "app/webview_profile.h"
#include "commands/meeting_deps.h"
#include "framework/app.h"
#include "framework/package_info.h"
#include "framework/quit_flag.h"
#include "framework/service_threads.h"
#include "meeting_recorder/meeting_recorder.h"
#include "support/log.h"
#include "support/release_install.h"
#include "support/task_pool.h"
#include "web/page_host.h"
#include "windows/windows.h"

namespace quorbel::app {

void on_run_event(bool quit_requested, platform::RunEvent& event) {
  if (event.kind == platform::RunEvent::Kind::ExitRequested && !quit_requested)
    event.prevent_exit = true;
}

namespace {

// How long the end of the program waits for tasks still running (a sign-in waits for its
// browser for minutes): past it the desktop layer is kept for them and the process ends.
constexpr std::chrono::seconds kTaskGrace{5};

platform::Launch this_launch(int argc, char** argv) {
  platform::Launch launch;
  for (int i = 0; i < argc; ++i) launch.argv.emplace_back(argv[i]);
  std::error_code ec;
  launch.cwd = utf8_of(std::filesystem::current_path(ec));
  return launch;
}

}  // namespace

AppBuilder program_builder(const AppHandle& handle, SetupOptions setup) {
  AppBuilder builder(handle);
  builder.single_instance(on_second_launch)
      .plugin(Plugin::Shell)
      .plugin(Plugin::Updater)
      .plugin(Plugin::Process)
      .plugin(Plugin::Autostart)
      .plugin(Plugin::Dialog)
      .setup([setup = std::move(setup)](AppHandle& app) { return setup_app(app, setup); });
  return builder;
}

int run(int argc, char** argv, const PrepareApp& prepare, const MakeDesktop& make_desktop,
        const SetupOptions& setup) {
  // A remote dictation is only for the running copy: it starts nothing of its own.
  const platform::Launch launch = this_launch(argc, argv);
  auto remote = remote_dictation_of(launch.argv);
  if (!remote) {
    std::fprintf(stderr, "quorbel: %s\n", remote.error_text().c_str());
    return 2;
  }
  if (*remote) {
    auto handed = hand_to_running_copy(launch);
    if (handed && *handed) return 0;
    std::fprintf(stderr, "quorbel: %s\n",
                 handed ? "Quorbel is not running" : handed.error_text().c_str());
    return 1;
  }

  bool exit_when_running = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--exit-when-running") exit_when_running = true;
  }

  catch_termination_requests();  // before any thread exists
  // Nothing below depends on the context until the framework is built.
  auto context_production = ContextProduction::start();

  const PackageInfo info = program_package_info();
  auto logs = log_dir();
  std::error_code ec;
  std::filesystem::create_directories(logs, ec);
  log::Guard log_guard = log::start(log::Options{
      .filter = log::filter_from_env(std::getenv(log::kFilterEnv)),
      .console_fd = STDOUT_FILENO,
      .dir = logs,
  });
  log::info("merlisk", "Merlisk starting", {{"version", info.version}});
  // This program has started, so an install it replaced is no longer needed.
  if (auto prefix = release::running_prefix()) release::finish_update(*prefix);

  prepare_webview_profile();

  auto made = make_desktop ? make_desktop() : make_desktop_backend();
  if (!made) {
    log::error("merlisk", made.error_text());
    log_guard.stop();
    std::fprintf(stderr, "%s\n", made.error_text().c_str());
    return 1;
  }
  // Destroyed in the reverse order: the service threads stop (stop_program below) before
  // the pool, the pool's workers are joined before the pages and the desktop layer go.
  std::unique_ptr<DesktopBackend> owned_backend = std::move(*made);
  auto pool = std::make_unique<TaskPool>();
  DesktopBackend* backend = owned_backend.get();
  AppHandle handle(backend->platform(), *pool, info);
  auto pages = std::make_unique<web::PageHost>(handle.desktop(), handle.dialogs(),
                                               page_host_options(handle, backend->page_origin()));
  auto stop_program = [&] {
    // A meeting is saved before anything it uses goes away.
    const bool meetings_ended = commands::finish_meetings_at_quit(handle, meeting::kQuitSaveBound);
    stop_service_threads(handle);
    if (!pool->join_for(kTaskGrace) || !meetings_ended) {
      log::warn("merlisk", "tasks still running at exit; leaving them the desktop layer");
      (void)pages.release();
      (void)owned_backend.release();
      (void)pool.release();
    }
  };

  if (prepare) prepare(handle);
  AppBuilder builder = program_builder(handle, setup);

  auto context = context_production.wait();
  if (!context) {
    log_guard.stop();
    std::fprintf(stderr, "error while building the application context: %s\n",
                 context.error_text().c_str());
    return 101;
  }

  auto app = builder.build(std::move(*context), launch);
  if (!app) {
    log::error("merlisk", "error while building the application", {{"e", app.error_text()}});
    log_guard.stop();
    std::fprintf(stderr, "error while building the application: %s\n", app.error_text().c_str());
    return 1;
  }
  if (!app->primary()) {
    log_guard.stop();
    return 0;
  }

  // Only the copy that holds the instance may delete profiles: a second copy would pull
  // the folder out from under the running one.
  if (auto profile = webview_profile_dir())
    sweep_stale_profiles(profile->parent_path(), profile->filename().string());

  if (Status watching = watch_termination(*backend, handle); !watching) {
    log::error("merlisk", "failed to watch for termination signals",
               {{"e", watching.error_text()}});
  }
  if (exit_when_running) {
    (void)handle.post([backend, handle] { backend->choose_quit(handle); });
  }

  int code = app->run(
      [](const AppHandle&, platform::RunEvent& event) { on_run_event(quit_requested(), event); });
  stop_program();
  log_guard.stop();
  return code;
}

}  // namespace quorbel::app
