// The desktop on GTK 3 with WebKitGTK web views (X11 backend; XWayland under Wayland):
// the GTK main loop with a task queue of its own, windows by label that show the
// program's pages, window geometry, the primary monitor, the tray and deliveries to the
// pages.
//
// Threads: as platform::Desktop. create() and run() on the thread that becomes the main
// thread.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/browser.h"
#include "platform/desktop.h"
#include "platform/page_load.h"
#include "platform/posted_tasks.h"

typedef struct _GtkWidget GtkWidget;

namespace quorbel::platform::linux_desktop {

class GtkTray;

class GtkDesktop final : public Desktop {
 public:
  // Opens the display; fails with one clear line when there is none.
  static Result<std::unique_ptr<GtkDesktop>> create(Browser& browser);
  ~GtkDesktop() override;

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

  // The window's toplevel widget, null without such a window (main thread). It holds the
  // window's web view as its child, or a plain message once the view stopped.
  GtkWidget* toplevel(std::string_view label) const;

 private:
  explicit GtkDesktop(Browser& browser);

  struct Window {
    GtkWidget* window = nullptr;
    GtkWidget* view = nullptr;
    PageLoad page;
    std::deque<std::chrono::steady_clock::time_point> ends;  // of its web process, recent first
    bool load_pending = false;  // its web process ended; its page is to load again
  };
  // Runs pump() from the main loop's next idle turn.
  void schedule_pump();
  void pump();
  void forget_window(const std::string& label);
  void page_loaded(const std::string& label);
  // The window's web process ended: its page loads again, or after too many ends the
  // window says that the view stopped.
  void page_ended(const std::string& label, const std::string& reason);
  // Outside the engine's signal: each page whose web process ended loads again, in a new
  // web process of its own.
  void load_ended_pages();
  WebViewHost* host() const;
  const Window* find(std::string_view label) const;

  Browser& browser_;
  RunEventHandler on_event_;                            // main thread
  std::map<std::string, Window, std::less<>> windows_;  // main thread
  std::unique_ptr<GtkTray> tray_;                       // main thread
  int exit_code_ = 0;                                   // main thread
  bool ended_pages_pending_ = false;                    // main thread
  // A GLib source never runs inside its own dispatch, so a dialog's loop inside a task
  // runs no tasks.
  PostedTasks tasks_{[this] {
                       schedule_pump();
                       return true;
                     },
                     TasksBehindModal::Wait};

  mutable std::mutex mu_;
  WebViewHost* host_ = nullptr;  // guarded by mu_
};

}  // namespace quorbel::platform::linux_desktop
