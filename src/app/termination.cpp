#include "app/termination.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>

#include "framework/service_threads.h"
#include "support/log.h"

namespace quorbel::app {

namespace {

sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);  // the end of the session the program was started in
  return set;
}

// The watcher thread below, for the handler, and a signal that came before it waited.
std::atomic<pthread_t> termination_watcher{};
std::atomic<bool> termination_watched{false};
std::atomic<int> early_termination{0};

// A library thread may run with the signals unblocked (the web engine's do, some from
// before main): a signal that lands there is handed on to the watcher instead of ending
// the process, or kept for the watcher when it does not wait yet.
void forward_termination(int sig) {
  early_termination.store(sig);
  if (termination_watched.load()) pthread_kill(termination_watcher.load(), sig);
}

}  // namespace

void catch_termination_requests() {
  // Blocked before any thread exists, so every thread inherits the mask.
  sigset_t signals = termination_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  struct sigaction action {};
  action.sa_handler = forward_termination;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

// Takes SIGTERM/SIGINT/SIGHUP on a service thread (they are blocked everywhere else) and ends
// the program as Quit does. A stop wakes the wait with a SIGTERM sent to that thread
// alone, which it then takes for the stop.
Status watch_termination(DesktopBackend& backend, const AppHandle& app) {
  return service_threads(app).start(
      app, "signal watcher",
      [&backend](AppHandle loop_app, std::stop_token stop) {
        termination_watcher.store(pthread_self());
        termination_watched.store(true);
        int sig = early_termination.exchange(0);
        const sigset_t set = termination_signals();
        const bool got = sig != 0 || (!stop.stop_requested() && sigwait(&set, &sig) == 0);
        termination_watched.store(false);  // nobody to hand later signals to
        if (!got || stop.stop_requested()) return;
        log::info("merlisk", "termination signal received", {{"signal", sig}});
        backend.choose_quit(loop_app);
      },
      [] {
        // A body not yet waiting sees the stop before it waits.
        if (termination_watched.load()) pthread_kill(termination_watcher.load(), SIGTERM);
      });
}

}  // namespace quorbel::app
