// The desktop on Win32 with WebView2 pages: a message loop on the main thread with a task
// queue of its own (posted to through a message-only window), windows by label that show
// the program's pages, window geometry in physical pixels (the process is aware of each
// monitor's DPI), the primary monitor, the tray and deliveries to the pages.
//
// Without a WebView2 runtime the program keeps running from the tray: the user is told once
// to install the runtime, and windows with a page fail to build.
//
// Threads: as platform::Desktop. create() and run() on the thread that becomes the main
// thread (its windows, the message-only one included, belong to that thread).
#pragma once

// This builds on windows.h.
// clang-format off
#include <windows.h>
// clang-format on

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/browser.h"
#include "platform/desktop.h"
#include "platform/page_load.h"
#include "platform/posted_tasks.h"

namespace quorbel::platform::windows_desktop {

class PageView;
class PageViews;
class ShellTray;

// The title and class of the windows of the program, and the title of its one message
// about a missing WebView2 runtime.
inline constexpr const wchar_t* kWindowClass = L"com.merlisk.app.window";
inline constexpr const wchar_t* kMessageTitle = L"Quorbel";
// What the user is told, once, when the WebView2 runtime is missing or does not start.
inline constexpr const wchar_t* kNoRuntimeMessage =
    L"Quorbel needs the Microsoft Edge WebView2 Runtime to show its windows, and it is not "
    L"installed or could not start.\n\n"
    L"Install the WebView2 Runtime from Microsoft (https://developer.microsoft.com/"
    L"microsoft-edge/webview2/), then restart Quorbel.\n\n"
    L"Until then Quorbel keeps running in the tray, and dictation works as usual.";

class Win32Desktop final : public Desktop {
 public:
  // Fails with one clear line when the message-only window cannot be made.
  static Result<std::unique_ptr<Win32Desktop>> create(Browser& browser);
  ~Win32Desktop() override;

  Status post(std::function<void()> task) override;
  int run(RunEventHandler on_event) override;
  void request_exit(int code) override;
  void restart() override;
  void set_web_view_host(WebViewHost* host) override;
  Status build_window(const WindowOptions& window) override;
  bool window_exists(std::string_view label) const override;
  Status focus_window(std::string_view label) override;
  Status close_window(std::string_view label) override;
  Status show_window(std::string_view label) override;
  Status hide_window(std::string_view label) override;
  bool window_visible(std::string_view label) const override;
  void when_page_loaded(std::string_view label, std::function<void()> callback) override;
  Result<PhysicalPosition> outer_position(std::string_view label) const override;
  Status set_position(std::string_view label, PhysicalPosition position) override;
  Result<double> scale_factor(std::string_view label) const override;
  Result<std::optional<Monitor>> primary_monitor() const override;
  Status set_tray(Tray tray) override;
  Status broadcast(std::string_view event, std::string_view payload_json) override;
  Status deliver(std::string_view label, std::uint64_t callback,
                 std::string_view message_json) override;

  // The window's handle, null without such a window (main thread).
  HWND window_handle(std::string_view label) const;

 private:
  explicit Win32Desktop(Browser& browser);

  struct Window {
    HWND hwnd = nullptr;
    bool focus = true;
    std::unique_ptr<PageView> view;
    PageLoad page;
  };

  static LRESULT CALLBACK queue_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  bool post_pump_message() const;
  void pump();
  void forget_window(HWND hwnd);
  void page_loaded(const std::string& label);
  // Tells the user once that pages cannot be shown, from a task of its own: the loop goes on
  // running the other tasks while the message is up.
  void tell_runtime_missing();
  WebViewHost* host() const;
  const Window* find(std::string_view label) const;
  Window* find(HWND hwnd);

  Browser& browser_;
  HWND queue_window_ = nullptr;
  RunEventHandler on_event_;                            // main thread
  std::map<std::string, Window, std::less<>> windows_;  // main thread
  std::unique_ptr<PageViews> views_;                    // main thread
  std::unique_ptr<ShellTray> tray_;                     // main thread
  int exit_code_ = 0;                                   // main thread
  bool runtime_missing_told_ = false;                   // main thread
  bool destroying_ = false;                             // main thread
  bool com_ = false;                                    // COM was started here
  // A modal loop inside a task (a message box) dispatches the next pump message, which runs
  // the tasks behind that task, in order, while it waits.
  PostedTasks tasks_{[this] { return post_pump_message(); }, TasksBehindModal::Run};

  mutable std::mutex mu_;
  WebViewHost* host_ = nullptr;  // guarded by mu_
};

}  // namespace quorbel::platform::windows_desktop
