/*
 * Runs the program's windows and its queue of tasks from one Win32 message loop. Tasks reach the
 * main thread as kPumpMessage on a message-only window, whose procedure calls pump(); the other
 * windows share window_proc, which finds their entry in windows_ by handle. build_window() adds an
 * entry once the window and its page view exist, and WM_DESTROY takes it out through
 * forget_window(), which asks for exit when none is left. create() has to come before run(), since
 * it registers both classes and makes the queue window. The host pointer has a mutex of its own,
 * while windows_ is touched on the main thread without a lock.
 */
#include "platform/windows/win32_desktop.h"

// These build on windows.h.
// clang-format off
#include <objbase.h>
#include <shellscalingapi.h>
// clang-format on

#include <cmath>
#include <utility>

#include "platform/window_label.h"
#include "platform/windows/shell_tray.h"
#include "platform/windows/webview2_pages.h"
#include "platform/windows/wide_text.h"
#include "support/log.h"
#include "support/release_install.h"
#include "support/windows/win32_error.h"

namespace quorbel::platform::windows_desktop {

namespace {

constexpr const char* kTarget = "merlisk::desktop";
constexpr const wchar_t* kQueueClass = L"com.merlisk.app.queue";
constexpr UINT kPumpMessage = WM_APP + 1;
// A double, so the divisions below keep fractions: 144 DPI / 96 is 1.5, not 1.
constexpr double kBaseDpi = USER_DEFAULT_SCREEN_DPI;

Status register_class(const wchar_t* name, WNDPROC proc, HBRUSH background) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  cls.lpfnWndProc = proc;
  cls.hInstance = ::GetModuleHandleW(nullptr);
  cls.lpszClassName = name;
  cls.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  cls.hbrBackground = background;
  // A class that is already registered counts as success, so create() can run again in the same
  // process.
  if (!::RegisterClassExW(&cls) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return error("cannot register the window class: " + last_win32_error_text());
  return {};
}

// Falls back to 1.0 when there is no monitor or its DPI cannot be read, so callers can multiply by
// the result unchecked.
double monitor_scale(HMONITOR monitor) {
  UINT dpi_x = 0, dpi_y = 0;
  if (monitor && SUCCEEDED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) &&
      dpi_x > 0)
    return dpi_x / kBaseDpi;
  return 1.0;
}

double window_scale(HWND hwnd) {
  const UINT dpi = ::GetDpiForWindow(hwnd);
  return dpi > 0 ? dpi / kBaseDpi : 1.0;
}

// Rounds to the nearest pixel, halves away from zero: 333 at scale 1.5 is 499.5 and becomes 500.
int physical(double logical, double scale) {
  return static_cast<int>(std::lround(logical * scale));
}

}  // namespace

Result<std::unique_ptr<Win32Desktop>> Win32Desktop::create(Browser& browser) {
  // Physical pixels everywhere, each monitor with its own scale; refused when the process
  // has its awareness already (from its manifest), which then stands.
  if (!::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
    (void)::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  if (Status s = register_class(kQueueClass, queue_proc, nullptr); !s) return s.error();
  if (Status s =
          register_class(kWindowClass, window_proc, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
      !s)
    return s.error();
  // From here on an early return runs the destructor, which copes with a desktop that is only
  // partly set up.
  std::unique_ptr<Win32Desktop> desktop(new Win32Desktop(browser));
  // The web views want a single-threaded apartment on the thread of their windows.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE (COM already started on this thread in the same mode) also succeeds and needs its own
  // CoUninitialize. A thread already in another mode fails here, and the destructor then leaves
  // COM alone.
  desktop->com_ = SUCCEEDED(com);
  // The desktop pointer goes along as the creation parameter; queue_proc stores it at WM_NCCREATE
  // and needs it to find pump().
  desktop->queue_window_ = ::CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                             nullptr, ::GetModuleHandleW(nullptr), desktop.get());
  if (!desktop->queue_window_)
    return error("cannot make the main thread's message window: " + last_win32_error_text());
  // The callback holds a plain pointer to the desktop, which owns views_. The queue window is made
  // first because tell_runtime_missing() posts a task.
  desktop->views_ = PageViews::create([d = desktop.get()] { d->tell_runtime_missing(); });
  return desktop;
}

Win32Desktop::Win32Desktop(Browser& browser) : browser_(browser) {}

Win32Desktop::~Win32Desktop() {
  // Keeps forget_window() from calling the host or requesting an exit while the windows are taken
  // down.
  destroying_ = true;
  while (!windows_.empty()) {
    HWND hwnd = windows_.begin()->second.hwnd;
    ::DestroyWindow(hwnd);  // forgets it
    // DestroyWindow sends WM_DESTROY before it returns, so the entry is normally gone by now. If
    // the call failed, the entry is erased by hand, or this loop would never end.
    if (!windows_.empty() && windows_.begin()->second.hwnd == hwnd)
      windows_.erase(windows_.begin());
  }
  // The tray and the web views go before the queue window, and all of them before COM is shut down
  // on this thread.
  tray_.reset();
  views_.reset();
  if (queue_window_) ::DestroyWindow(queue_window_);
  if (com_) ::CoUninitialize();
}

LRESULT CALLBACK Win32Desktop::queue_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (msg == kPumpMessage) {
    // The pointer is null until WM_NCCREATE has stored it.
    if (auto* self = reinterpret_cast<Win32Desktop*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      self->pump();
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK Win32Desktop::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE, when no desktop is stored
  // yet. Until build_window() has added the entry, find() gives null as well, so each case below
  // checks its pointer.
  auto* self = reinterpret_cast<Win32Desktop*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  Window* win = self ? self->find(hwnd) : nullptr;
  switch (msg) {
    case WM_SIZE:
      if (win && win->view) win->view->fit();
      return 0;
    case WM_DPICHANGED: {
      // The system's suggestion keeps the window's logical size on the new monitor.
      const RECT* r = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    // A window built without focus still receives the click, but is not activated by it, so the
    // user's current window keeps the keyboard.
    case WM_MOUSEACTIVATE:
      if (win && !win->focus) return MA_NOACTIVATE;
      break;
    case WM_DESTROY:
      if (self) self->forget_window(hwnd);
      return 0;
    default: break;
  }
  return ::DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Handed to tasks_ as its way to wake the loop. PostMessageW only queues the message, so the tasks
// run later in pump(), on the queue window's thread.
bool Win32Desktop::post_pump_message() const {
  return ::PostMessageW(queue_window_, kPumpMessage, 0, 0);
}

Status Win32Desktop::post(std::function<void()> task) { return tasks_.post(std::move(task)); }

void Win32Desktop::request_exit(int code) { tasks_.request_exit(code); }

// Runs one turn of the queue. When the turn yields an exit code, the code is kept for run() and
// WM_QUIT is posted, which ends the message loop.
void Win32Desktop::pump() {
  if (auto code = tasks_.turn(on_event_)) {
    exit_code_ = *code;
    ::PostQuitMessage(*code);
  }
}

// Ready is delivered before the first message is dispatched and Exit after the last, both directly
// on this thread. The result is the code pump() stored, or 0 if the loop ended without one.
int Win32Desktop::run(RunEventHandler on_event) {
  on_event_ = std::move(on_event);
  RunEvent ready{RunEvent::Kind::Ready, 0, false};
  if (on_event_) on_event_(ready);
  MSG msg;
  // GetMessageW returns 0 for WM_QUIT and -1 on failure; comparing with > 0 stops on both, where a
  // plain truth test would go on after a failure.
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  RunEvent exit{RunEvent::Kind::Exit, exit_code_, false};
  if (on_event_) on_event_(exit);
  return exit_code_;
}

// Returns only when no new process could be started; this copy then goes on running.
void Win32Desktop::restart() {
  // The same program with the same command line and working folder, as it was started. The
  // program's path as it was at start: after an update it holds the new program while this
  // process still runs the old one, set aside.
  const std::wstring program = release::running_executable().wstring();
  log::info(kTarget, "restarting", {{"program", from_wide(program)}});
  auto start = [&program] {
    // A copy of its own, because CreateProcessW may write into the command line buffer.
    std::wstring command_line = ::GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (program.empty() || !::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                                             FALSE, 0, nullptr, nullptr, &startup, &started)) {
      log::error(kTarget, "restart failed", {{"e", last_win32_error_text()}});
      return false;
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return true;
  };
  bool started = start();
  // A new install that cannot start gives way to the one it replaced.
  if (!started) {
    // The second attempt uses the same path, which only makes sense once revert_update() reports
    // that it put the earlier program back.
    if (auto prefix = release::running_prefix(); prefix && release::revert_update(*prefix))
      started = start();
  }
  if (!started) return;
  // As an exec ends the old image: nothing of this copy runs on, and its single-instance
  // claim goes with the process.
  ::TerminateProcess(::GetCurrentProcess(), 0);
}

void Win32Desktop::set_web_view_host(WebViewHost* host) {
  std::lock_guard lock(mu_);
  host_ = host;
}

// The lock covers reading the pointer only; callers use the host after it is released, so a host
// that calls set_web_view_host() does not deadlock.
WebViewHost* Win32Desktop::host() const {
  std::lock_guard lock(mu_);
  return host_;
}

// The map's transparent comparison looks up a string_view without building a string. The pointer
// stays valid while other windows come and go, but dangles once this entry is erased.
const Win32Desktop::Window* Win32Desktop::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

Win32Desktop::Window* Win32Desktop::find(HWND hwnd) {
  for (auto& [label, win] : windows_) {
    if (win.hwnd == hwnd) return &win;
  }
  return nullptr;
}

HWND Win32Desktop::window_handle(std::string_view label) const {
  const Window* win = find(label);
  return win ? win->hwnd : nullptr;
}

// Makes the window hidden, opens its page, records it under its label and only then shows it. A
// failure on the way leaves no window and no entry behind.
Status Win32Desktop::build_window(const WindowOptions& wanted) {
  if (Status free = check_label_free(wanted.label, windows_.count(wanted.label) > 0); !free)
    return free;
  // Clipping the children keeps the parent's background from being painted over the web view.
  DWORD style = WS_CLIPCHILDREN;
  if (wanted.decorations) {
    style |= WS_OVERLAPPEDWINDOW;
    if (!wanted.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  } else {
    style |= WS_POPUP;
  }
  DWORD ex_style = 0;
  if (wanted.always_on_top) ex_style |= WS_EX_TOPMOST;
  // A tool window has no taskbar button; an overlay is one, drawn above without the shell.
  if (wanted.skip_taskbar || wanted.overlay) ex_style |= WS_EX_TOOLWINDOW;
  if (!wanted.focus) ex_style |= WS_EX_NOACTIVATE;

  // The window's monitor: the one at its position, else the primary one.
  const bool placed = wanted.x && wanted.y;
  const POINT at{placed ? static_cast<LONG>(std::lround(*wanted.x)) : 0,
                 placed ? static_cast<LONG>(std::lround(*wanted.y)) : 0};
  HMONITOR monitor = ::MonitorFromPoint(at, MONITOR_DEFAULTTOPRIMARY);
  const double scale = monitor_scale(monitor);
  // The wanted size is that of the client area: 800 x 600 at scale 1.5 starts as 1200 x 900, and
  // the frame is added around it at the monitor's DPI. The adjusted rectangle can have a negative
  // left and top, hence the subtractions below.
  RECT outer{0, 0, physical(wanted.width, scale), physical(wanted.height, scale)};
  ::AdjustWindowRectExForDpi(&outer, style, FALSE, ex_style,
                             static_cast<UINT>(std::lround(scale * kBaseDpi)));
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  int x = 0, y = 0;
  if (placed) {
    x = physical(*wanted.x, scale);
    y = physical(*wanted.y, scale);
  } else {
    // Centres the window in the work area, which leaves out the taskbar: a width of 1200 in a work
    // area from 0 to 1920 gives x = 360. If the monitor cannot be queried, the window goes to 0,
    // 0.
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (::GetMonitorInfoW(monitor, &info)) {
      const RECT& work = info.rcWork;
      x = work.left + (work.right - work.left - width) / 2;
      y = work.top + (work.bottom - work.top - height) / 2;
    }
  }
  HWND hwnd = ::CreateWindowExW(ex_style, kWindowClass, to_wide(wanted.title).c_str(), style, x, y,
                                width, height, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
  if (!hwnd) return error("cannot make the window: " + last_win32_error_text());

  const std::string label = wanted.label;
  std::unique_ptr<PageView> view;
  if (!wanted.page.empty()) {
    PageViewHooks hooks;
    hooks.label = label;
    hooks.host = [this] { return host(); };
    hooks.browser = &browser_;
    // The hooks hold the label, not a pointer to the entry, so a call that comes after the window
    // has closed finds nothing and does nothing.
    hooks.on_loaded = [this, label] { page_loaded(label); };
    hooks.deliver = [this, label](std::uint64_t callback, std::string message) {
      (void)deliver(label, callback, message);
    };
    auto opened = views_->open(hwnd, std::move(hooks), wanted.page, wanted.transparent);
    // WM_DESTROY does reach forget_window() here, but with no entry it returns early, so a failed
    // first window does not request an exit.
    if (!opened) {
      ::DestroyWindow(hwnd);  // never known by label: nothing to forget
      return opened.error();
    }
    view = std::move(*opened);
  }
  // A window without a page has nothing to wait for.
  const bool loaded = !view;
  // The view moves into the entry, which owns it from now on; `loaded` was worked out before the
  // move, which leaves `view` null.
  windows_[label] = Window{hwnd, wanted.focus, std::move(view), PageLoad(loaded)};
  if (windows_[label].view) {
    if (WebViewHost* h = host()) h->page_opening(label);
  }
  if (wanted.visible) {
    ::ShowWindow(hwnd, wanted.focus ? SW_SHOW : SW_SHOWNOACTIVATE);
    log::debug(kTarget, "window shown", {{"label", label}, {"page", wanted.page}});
  } else {
    log::debug(kTarget, "window built hidden", {{"label", label}, {"page", wanted.page}});
  }
  return {};
}

// Runs inside WM_DESTROY, whoever destroyed the window. A handle without an entry is ignored;
// otherwise the host hears of the closed page, and the exit is requested once the map is empty.
void Win32Desktop::forget_window(HWND hwnd) {
  auto it = windows_.begin();
  while (it != windows_.end() && it->second.hwnd != hwnd) ++it;
  if (it == windows_.end()) return;
  // Copied because the key goes with the erased entry, while the host is told the label
  // afterwards.
  const std::string label = it->first;
  const bool had_view = it->second.view != nullptr;
  // The view goes while its parent is still there.
  Window gone = std::move(it->second);
  // The entry goes before the view, so anything that runs while the view closes no longer finds
  // the window by label or handle.
  windows_.erase(it);
  gone.view.reset();
  if (destroying_) return;
  if (had_view) {
    if (WebViewHost* h = host()) h->page_closed(label);
  }
  // As a desktop framework does when its last window goes away.
  if (windows_.empty()) request_exit(0);
}

bool Win32Desktop::window_exists(std::string_view label) const { return find(label) != nullptr; }

Status Win32Desktop::focus_window(std::string_view label) {
  const Window* win = find(label);
  if (!win) return error(window_not_found(label));
  // Only a minimized window is restored; SW_RESTORE would also take a maximized one back to its
  // normal size.
  if (::IsIconic(win->hwnd)) ::ShowWindow(win->hwnd, SW_RESTORE);
  ::ShowWindow(win->hwnd, SW_SHOW);
  ::SetForegroundWindow(win->hwnd);
  return {};
}

Status Win32Desktop::close_window(std::string_view label) {
  // `win` points into windows_, and DestroyWindow erases that entry before it returns, so it must
  // not be used after the call.
  const Window* win = find(label);
  if (!win) return error(window_not_found(label));
  ::DestroyWindow(win->hwnd);  // WM_DESTROY forgets it
  return {};
}

Status Win32Desktop::show_window(std::string_view label) {
  const Window* win = find(label);
  if (!win) return error(window_not_found(label));
  ::ShowWindow(win->hwnd, win->focus ? SW_SHOW : SW_SHOWNOACTIVATE);
  return {};
}

// The window keeps its entry and its page, so it still exists for window_exists() and hiding the
// last one does not request an exit.
Status Win32Desktop::hide_window(std::string_view label) {
  const Window* win = find(label);
  if (!win) return error(window_not_found(label));
  ::ShowWindow(win->hwnd, SW_HIDE);
  return {};
}

bool Win32Desktop::window_visible(std::string_view label) const {
  const Window* win = find(label);
  return win && ::IsWindowVisible(win->hwnd);
}

// The entry's PageLoad takes the callback together with the task queue. For an unknown label the
// callback is dropped without being called.
void Win32Desktop::when_page_loaded(std::string_view label, std::function<void()> callback) {
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second.page.when_loaded(std::move(callback), tasks_);
}

void Win32Desktop::page_loaded(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  log::debug(kTarget, "page loaded", {{"label", label}});
  it->second.page.loaded();
}

void Win32Desktop::tell_runtime_missing() {
  // The flag is set before the task is posted, so further reports add no second message box.
  if (std::exchange(runtime_missing_told_, true)) return;
  (void)post([] {
    ::MessageBoxW(nullptr, kNoRuntimeMessage, kMessageTitle,
                  MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
  });
}

// Gives the top left corner of the window with its frame, in screen pixels. set_position() takes
// the same coordinates, so a position read here can be put back unchanged.
Result<PhysicalPosition> Win32Desktop::outer_position(std::string_view label) const {
  const Window* win = find(label);
  if (!win) return error(std::string(kWindowNotFound));
  RECT r{};
  if (!::GetWindowRect(win->hwnd, &r)) return error(last_win32_error_text());
  return PhysicalPosition{static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top)};
}

Status Win32Desktop::set_position(std::string_view label, PhysicalPosition position) {
  const Window* win = find(label);
  if (!win) return error(std::string(kWindowNotFound));
  // SWP_NOSIZE makes the two zeros for width and height ignored, and the other flags leave
  // stacking and activation as they are.
  if (!::SetWindowPos(win->hwnd, nullptr, position.x, position.y, 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
    return error(last_win32_error_text());
  return {};
}

Result<double> Win32Desktop::scale_factor(std::string_view label) const {
  const Window* win = find(label);
  if (!win) return error(std::string(kWindowNotFound));
  return window_scale(win->hwnd);
}

// Having no monitor, or one that cannot be queried, is an empty optional and not an error.
Result<std::optional<Monitor>> Win32Desktop::primary_monitor() const {
  if (::GetSystemMetrics(SM_CMONITORS) <= 0) return std::optional<Monitor>();
  // The primary monitor holds the origin of the virtual screen.
  HMONITOR monitor = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!monitor || !::GetMonitorInfoW(monitor, &info)) return std::optional<Monitor>();
  return std::optional<Monitor>(
      Monitor{static_cast<std::uint32_t>(info.rcMonitor.right - info.rcMonitor.left),
              monitor_scale(monitor)});
}

Status Win32Desktop::set_tray(Tray tray) {
  auto made = ShellTray::create(std::move(tray));
  if (!made) return made.error();
  // The earlier tray is replaced only after the new one was made; when that fails it stays in
  // place.
  tray_ = std::move(*made);
  return {};
}

Status Win32Desktop::broadcast(std::string_view event, std::string_view payload_json) {
  WebViewHost* h = host();
  // Without a host there is nobody to tell, which counts as success.
  return h ? h->broadcast(event, payload_json) : Status{};
}

Status Win32Desktop::deliver(std::string_view label, std::uint64_t callback,
                             std::string_view message_json) {
  // The label and the message are copied because the caller's views may end before the task runs.
  // The window is looked up only then, and a message for one that has closed or has no page is
  // dropped; the returned status tells only whether the task was queued.
  return post([this, label = std::string(label), callback, message = std::string(message_json)] {
    if (const Window* win = find(label); win && win->view) win->view->deliver(callback, message);
  });
}

}  // namespace quorbel::platform::windows_desktop
