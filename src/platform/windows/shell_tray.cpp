#include "platform/windows/shell_tray.h"

// These build on windows.h.
// clang-format off
#include <windows.h>
#include <windowsx.h>
#include <shellapi.h>
// clang-format on

#include <memory>
#include <optional>
#include <string>

#include "platform/windows/rgba_icon.h"
#include "platform/windows/wide_text.h"
#include "support/log.h"
#include "support/windows/win32_error.h"

namespace quorbel::platform::windows_desktop {
namespace {

constexpr const char* kTarget = "merlisk::desktop";
constexpr const wchar_t* kWindowClass = L"com.merlisk.app.tray";
constexpr const wchar_t* kTip = L"Quorbel";
constexpr UINT kIconId = 1;
// What the notification area sends the window about its icon.
constexpr UINT kIconMessage = WM_APP + 1;

// The icon's event of a mouse message of the notification area, if it is one: a press
// (the second of a double click is one too) or a release, as the Linux tray reports them.
std::optional<TrayIconEvent> icon_event(UINT message) {
  using Kind = TrayIconEvent::Kind;
  const struct {
    UINT down, up, double_click;
    MouseButton button;
  } buttons[] = {
      {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, MouseButton::Left},
      {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, MouseButton::Right},
      {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, MouseButton::Middle},
  };
  for (const auto& b : buttons) {
    if (message == b.down) return TrayIconEvent{Kind::Click, b.button, ButtonState::Down};
    if (message == b.up) return TrayIconEvent{Kind::Click, b.button, ButtonState::Up};
    if (message == b.double_click)
      return TrayIconEvent{Kind::DoubleClick, b.button, ButtonState::Down};
  }
  return std::nullopt;
}

class NotifyIconTray final : public ShellTray {
 public:
  NotifyIconTray(Tray tray, HICON icon) : tray_(std::move(tray)), icon_(icon) {}
  ~NotifyIconTray() override;

  Status start();

 private:
  NOTIFYICONDATAW data() const;
  void show_icon();
  void show_menu(POINT at);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  Tray tray_;
  // False once the tray is gone: the menu's loop runs the main thread's other work, which
  // may destroy the tray while its menu is up.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool menu_open_ = false;
  HICON icon_ = nullptr;
  HWND window_ = nullptr;
  UINT taskbar_created_ = 0;
};

NotifyIconTray::~NotifyIconTray() {
  *alive_ = false;
  if (window_) {
    NOTIFYICONDATAW nid = data();
    ::Shell_NotifyIconW(NIM_DELETE, &nid);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    // A menu still up is ended; its loop, which this destruction runs inside, ends once it
    // handles that, and the window (the menu's owner) goes after it: gone now, it would
    // take the menu and the request to end it along and leave the loop waiting.
    if (menu_open_) {
      ::EndMenu();
    } else {
      ::DestroyWindow(window_);
    }
  }
  if (icon_) ::DestroyIcon(icon_);
}

NOTIFYICONDATAW NotifyIconTray::data() const {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof(nid);
  nid.hWnd = window_;
  nid.uID = kIconId;
  return nid;
}

void NotifyIconTray::show_icon() {
  NOTIFYICONDATAW nid = data();
  nid.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon_ ? NIF_ICON : 0);
  nid.uCallbackMessage = kIconMessage;
  nid.hIcon = icon_;
  ::wcsncpy(nid.szTip, kTip, ARRAYSIZE(nid.szTip) - 1);
  // An icon the notification area still has (a restart it survived) is brought up to date.
  if (!::Shell_NotifyIconW(NIM_ADD, &nid) && !::Shell_NotifyIconW(NIM_MODIFY, &nid)) {
    // No notification area yet: the icon comes when it starts and says so.
    log::warn(kTarget, "the notification area took no tray icon; it is shown once it starts");
    return;
  }
  nid.uVersion = NOTIFYICON_VERSION_4;
  ::Shell_NotifyIconW(NIM_SETVERSION, &nid);
  log::info(kTarget, "tray icon shown in the notification area");
}

void NotifyIconTray::show_menu(POINT at) {
  HMENU menu = ::CreatePopupMenu();
  if (!menu) return;
  for (std::size_t i = 0; i < tray_.items.size(); ++i) {
    const TrayItem& item = tray_.items[i];
    const std::wstring text = to_wide(item.text);
    ::AppendMenuW(menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), i + 1, text.c_str());
  }
  // Without the window in front the menu stays open when the user clicks elsewhere.
  ::SetForegroundWindow(window_);
  const UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON |
                     (::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
  const std::shared_ptr<bool> alive = alive_;
  const HWND window = window_;
  menu_open_ = true;
  const int chosen = static_cast<int>(::TrackPopupMenuEx(menu, flags, at.x, at.y, window, nullptr));
  ::DestroyMenu(menu);
  if (!*alive) {
    // The tray went while its menu was up: its window is all that is left of it.
    ::DestroyWindow(window);
    return;
  }
  menu_open_ = false;
  ::PostMessageW(window, WM_NULL, 0, 0);
  if (chosen <= 0 || static_cast<std::size_t>(chosen) > tray_.items.size()) return;
  // The handler may replace the tray: the id is copied first.
  const std::string id = tray_.items[static_cast<std::size_t>(chosen) - 1].id;
  if (tray_.on_menu) tray_.on_menu(id);
}

LRESULT CALLBACK NotifyIconTray::window_proc(HWND hwnd, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  auto* self = reinterpret_cast<NotifyIconTray*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == self->taskbar_created_) {
    log::info(kTarget, "the notification area started again; the tray icon is added again");
    self->show_icon();
    return 0;
  }
  if (message != kIconMessage) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  // Version 4: the event in the low word, the icon's anchor in wparam.
  const UINT event_message = LOWORD(lparam);
  if (event_message == WM_CONTEXTMENU) {
    self->show_menu({GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
    return 0;
  }
  if (const auto event = icon_event(event_message); event && self->tray_.on_icon)
    self->tray_.on_icon(*event);
  return 0;
}

Status NotifyIconTray::start() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = window_proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return error("the tray window cannot be made: " + last_win32_error_text());
  // A hidden top-level window, not a message-only one: only top-level windows hear the
  // notification area's "TaskbarCreated" broadcast.
  window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, kTip, WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!window_) return error("the tray window cannot be made: " + last_win32_error_text());
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  // A copy running elevated hears the broadcast of the user's notification area too.
  if (taskbar_created_)
    ::ChangeWindowMessageFilterEx(window_, taskbar_created_, MSGFLT_ALLOW, nullptr);
  show_icon();
  return {};
}

}  // namespace

Result<std::unique_ptr<ShellTray>> ShellTray::create(Tray tray) {
  HICON icon = nullptr;
  if (!tray.icon.empty()) {
    auto made = icon_from_rgba(tray.icon, tray.icon_width, tray.icon_height);
    if (!made) return made.error();
    icon = *made;
  }
  auto shell_tray = std::make_unique<NotifyIconTray>(std::move(tray), icon);
  if (Status started = shell_tray->start(); !started) return started.error();
  return std::unique_ptr<ShellTray>(std::move(shell_tray));
}

}  // namespace quorbel::platform::windows_desktop
