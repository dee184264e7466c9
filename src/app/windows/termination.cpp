#include "app/termination.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string_view>

#include "framework/service_threads.h"
#include "support/log.h"

namespace quorbel::app {

namespace {

std::mutex request_mu;
std::condition_variable_any request_cv;
bool requested = false;     // guarded by request_mu
std::string_view received;  // guarded by request_mu: the first event's name

std::string_view event_name(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT: return "Ctrl+C";
    case CTRL_BREAK_EVENT: return "Ctrl+Break";
    case CTRL_CLOSE_EVENT: return "console closed";
    case CTRL_LOGOFF_EVENT: return "log-off";
    case CTRL_SHUTDOWN_EVENT: return "shut-down";
    default: return {};
  }
}

// Runs on a thread the system starts for the event.
BOOL WINAPI on_console_event(DWORD type) {
  const std::string_view name = event_name(type);
  if (name.empty()) return FALSE;
  {
    std::lock_guard lock(request_mu);
    if (!requested) received = name;
    requested = true;
  }
  request_cv.notify_all();
  // After these the system ends the process as soon as the handler returns: it waits
  // instead while Quit saves what it must, and the process ends when the program does
  // (or when the system's own bound for the event passes).
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
    Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void catch_termination_requests() {
  if (!SetConsoleCtrlHandler(on_console_event, TRUE))
    log::warn("merlisk", "console control events are not caught", {{"error", GetLastError()}});
}

Status watch_termination(DesktopBackend& backend, const AppHandle& app) {
  return service_threads(app).start(
      app, "console event watcher", [&backend](AppHandle loop_app, std::stop_token stop) {
        std::string_view name;
        {
          std::unique_lock lock(request_mu);
          if (!request_cv.wait(lock, stop, [] { return requested; })) return;
          name = received;
        }
        log::info("merlisk", "termination request received", {{"event", name}});
        backend.choose_quit(loop_app);
      });
}

}  // namespace quorbel::app
