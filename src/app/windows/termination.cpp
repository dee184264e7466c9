#include "app/termination.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string_view>

#include "framework/service_threads.h"
#include "support/log.h"
#include "support/windows/win32_error.h"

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

void take_request(std::string_view name) {
  {
    std::lock_guard lock(request_mu);
    if (!requested) received = name;
    requested = true;
  }
  request_cv.notify_all();
}

// Runs on a thread the system starts for the event.
BOOL WINAPI on_console_event(DWORD type) {
  const std::string_view name = event_name(type);
  if (name.empty()) return FALSE;
  take_request(name);
  // After these the system ends the process as soon as the handler returns: it waits
  // instead while Quit saves what it must, and the process ends when the program does
  // (or when the system's own bound for the event passes).
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
    Sleep(INFINITE);
  return TRUE;
}

const std::stop_token* session_stop = nullptr;  // the listener thread's own

// A program with windows hears of the session's end through WM_QUERYENDSESSION and
// WM_ENDSESSION, not through the console's log-off and shut-down events, and only in a
// top-level window: the desktop's own is message-only, which broadcasts never reach.
LRESULT CALLBACK session_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      if (wparam && session_stop) {
        take_request("session end");
        // The system ends the process once this returns: it waits instead until Quit,
        // having saved what it must, stops the service threads.
        std::unique_lock lock(request_mu);
        request_cv.wait(lock, *session_stop, [] { return false; });
      }
      return 0;
    default: return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

void listen_for_session_end(std::stop_token stop) {
  // The first window of a session may start the system's desktop process, which must not
  // inherit the program's output: whoever reads it would wait for that process's end too.
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    if (HANDLE h = GetStdHandle(which); h && h != INVALID_HANDLE_VALUE)
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  }
  static constexpr const wchar_t* kClass = L"QuorbelSessionEnd";
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = session_window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClass;
  RegisterClassExW(&window_class);  // fails harmlessly when registered already
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, window_class.hInstance, nullptr);
  if (!window) {
    log::warn("merlisk", "the session's end is not heard", {{"e", last_win32_error_text()}});
    return;
  }
  session_stop = &stop;
  const DWORD thread = GetCurrentThreadId();
  std::stop_callback on_stop(stop, [thread] { PostThreadMessageW(thread, WM_QUIT, 0, 0); });
  MSG msg;
  while (!stop.stop_requested() && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  DestroyWindow(window);
}

}  // namespace

void catch_termination_requests() {
  if (!SetConsoleCtrlHandler(on_console_event, TRUE))
    log::warn("merlisk", "console control events are not caught", {{"error", GetLastError()}});
}

Status watch_termination(DesktopBackend& backend, const AppHandle& app) {
  auto session = service_threads(app).start(
      app, "session end listener",
      [](AppHandle, std::stop_token stop) { listen_for_session_end(std::move(stop)); });
  if (!session) return session;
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
