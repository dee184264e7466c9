// The Windows desktop: Win32, WebView2, the notification area, WASAPI.
#include "app/desktop_backend.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "framework/quit_flag.h"
#include "platform/windows/mutex_single_instance.h"
#include "platform/windows/webview2_bridge.h"
#include "platform/windows/windows_platform.h"
#include "support/log.h"
#include "support/thread_name.h"
#include "support/windows/win32_error.h"

namespace quorbel::app {

namespace {

namespace win = platform::windows_desktop;

// A program with windows hears of the session's end (log-off, shut-down) through
// WM_QUERYENDSESSION and WM_ENDSESSION, not through the console's events, which the system
// does not send to a program that has loaded user32; and only in a top-level window: the
// desktop's own is message-only, which broadcasts never reach. The end is taken as Quit.
class SessionEndListener {
 public:
  explicit SessionEndListener(platform::Desktop& desktop)
      : desktop_(desktop), thread_([this](std::stop_token stop) { listen(stop); }) {}

 private:
  static constexpr const wchar_t* kClass = L"QuorbelSessionEnd";

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<SessionEndListener*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
      case WM_QUERYENDSESSION: return TRUE;
      case WM_ENDSESSION:
        if (wparam && self) self->session_ends();
        return 0;
      default: return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
  }

  void session_ends() {
    log::info("merlisk", "termination request received", {{"event", "session end"}});
    set_quit_requested();
    desktop_.request_exit(0);
    // The system ends the process once this returns: it waits instead until the program,
    // having saved what it must, lets its desktop go.
    std::unique_lock lock(mu_);
    cv_.wait(lock, *stop_, [] { return false; });
  }

  void listen(std::stop_token stop) {
    name_this_thread("session end listener");
    stop_ = &stop;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClass;
    RegisterClassExW(&window_class);  // fails harmlessly when registered already
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, window_class.hInstance, nullptr);
    if (!window) {
      log::warn("merlisk", "the session's end is not heard", {{"e", last_win32_error_text()}});
      return;
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const DWORD thread = GetCurrentThreadId();
    std::stop_callback on_stop(stop, [thread] { PostThreadMessageW(thread, WM_QUIT, 0, 0); });
    MSG msg;
    while (!stop.stop_requested() && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(window);
  }

  platform::Desktop& desktop_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  const std::stop_token* stop_ = nullptr;  // the listener thread's own
  std::jthread thread_;                    // last: it uses the members above
};

class WindowsBackend final : public DesktopBackend {
 public:
  explicit WindowsBackend(std::unique_ptr<win::WindowsPlatform> platform)
      : platform_(std::move(platform)), session_end_(platform_->platform().desktop) {}

  platform::Platform platform() override { return platform_->platform(); }
  void choose_quit(const AppHandle& app) override {
    set_quit_requested();
    app.request_exit(0);
  }
  std::string page_origin() const override { return std::string(win::kPageOrigin); }

 private:
  std::unique_ptr<win::WindowsPlatform> platform_;
  SessionEndListener session_end_;
};

}  // namespace

Result<bool> hand_to_running_copy(const platform::Launch& launch) {
  win::MutexSingleInstance instance;
  auto claim = instance.claim(launch, [](const platform::Launch&) {});
  if (!claim) return claim.error();
  return *claim == platform::Claim::Secondary;
}

Result<std::unique_ptr<DesktopBackend>> make_desktop_backend() {
  auto windows_platform = win::WindowsPlatform::create();
  if (!windows_platform) return windows_platform.error();
  return std::unique_ptr<DesktopBackend>(new WindowsBackend(std::move(*windows_platform)));
}

}  // namespace quorbel::app
