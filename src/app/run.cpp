#include "app/run.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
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
#include "app/setup.h"
#include "app/webview_profile.h"
#include "framework/app.h"
#include "framework/package_info.h"
#include "framework/quit_flag.h"
#include "ipc/windows.h"
#include "support/log.h"
#include "support/task_pool.h"
#include "web/page_host.h"

namespace quorbel::app {

void on_run_event(bool quit_requested, platform::RunEvent& event) {
  if (event.kind == platform::RunEvent::Kind::ExitRequested && !quit_requested)
    event.prevent_exit = true;
}

namespace {

sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// The watcher thread below, for the handler, and a signal that came before it ran.
std::atomic<pthread_t> termination_watcher{};
std::atomic<bool> termination_watched{false};
std::atomic<int> early_termination{0};

// A library thread may run with the signals unblocked (the web engine's do, some from
// before main): a signal that lands there is handed on to the watcher instead of ending
// the process, or kept for the watcher when it does not run yet.
void forward_termination(int sig) {
  early_termination.store(sig);
  if (termination_watched.load()) pthread_kill(termination_watcher.load(), sig);
}

void catch_termination_signals() {
  struct sigaction action {};
  action.sa_handler = forward_termination;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// Takes SIGTERM/SIGINT on a thread of its own (they are blocked everywhere else) and
// ends the program as Quit does.
void watch_termination(DesktopBackend& backend, AppHandle app) {
  std::thread([&backend, app] {
    termination_watcher.store(pthread_self());
    termination_watched.store(true);
    int sig = early_termination.exchange(0);
    sigset_t set = termination_signals();
    const bool got = sig != 0 || sigwait(&set, &sig) == 0;
    termination_watched.store(false);  // this thread ends: nobody to hand later signals to
    if (!got) return;
    log::info("merlisk", "termination signal received", {{"signal", sig}});
    backend.choose_quit(app);
  }).detach();
}

// What the threads of the running program refer to until the process ends. Held from a
// static pointer and never destroyed: threads started by the set-up step still use the
// desktop layer and the pool while the process exits, and tasks may wait for minutes (a
// sign-in) after the loop has ended.
struct ProcessLifetime {
  std::unique_ptr<DesktopBackend> backend;
  std::unique_ptr<TaskPool> pool;
  std::unique_ptr<web::PageHost> pages;
};

ProcessLifetime& process_lifetime() {
  static auto* lifetime = new ProcessLifetime;
  return *lifetime;
}

platform::Launch this_launch(int argc, char** argv) {
  platform::Launch launch;
  for (int i = 0; i < argc; ++i) launch.argv.emplace_back(argv[i]);
  std::error_code ec;
  launch.cwd = std::filesystem::current_path(ec).string();
  return launch;
}

}  // namespace

AppBuilder program_builder(const AppHandle& handle) {
  AppBuilder builder(handle);
  builder.single_instance(ipc::on_second_instance)
      .plugin(Plugin::Shell)
      .plugin(Plugin::Updater)
      .plugin(Plugin::Process)
      .plugin(Plugin::Autostart)
      .plugin(Plugin::Dialog)
      .setup([](AppHandle& app) { return setup_app(app); });
  return builder;
}

int run(int argc, char** argv) {
  bool exit_when_running = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--exit-when-running") exit_when_running = true;
  }

  // Before any thread exists, so every thread inherits the mask.
  sigset_t signals = termination_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  catch_termination_signals();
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

  prepare_webview_profile();

  ProcessLifetime& lifetime = process_lifetime();
  auto made = make_desktop_backend();
  if (!made) {
    log::error("merlisk", made.error_text());
    log_guard.stop();
    std::fprintf(stderr, "%s\n", made.error_text().c_str());
    return 1;
  }
  lifetime.backend = std::move(*made);
  lifetime.pool = std::make_unique<TaskPool>();
  DesktopBackend* backend = lifetime.backend.get();
  AppHandle handle(backend->platform(), *lifetime.pool, info);
  lifetime.pages = std::make_unique<web::PageHost>(handle.desktop(), handle.dialogs(),
                                                   page_host_options(handle, backend->page_origin()));

  AppBuilder builder = program_builder(handle);

  auto context = context_production.wait();
  if (!context) {
    log_guard.stop();
    std::fprintf(stderr, "error while building the application context: %s\n",
                 context.error_text().c_str());
    return 101;
  }

  auto app = builder.build(std::move(*context), this_launch(argc, argv));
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

  watch_termination(*backend, handle);
  if (exit_when_running) {
    (void)handle.post([backend, handle] { backend->choose_quit(handle); });
  }

  int code = app->run(
      [](const AppHandle&, platform::RunEvent& event) { on_run_event(quit_requested(), event); });
  log_guard.stop();
  return code;
}

}  // namespace quorbel::app
