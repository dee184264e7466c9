// The in-process desktop: a real main-thread loop over a task queue, windows and a tray
// that exist only as records. A window's outer position is its logical position times
// the monitor's scale; broadcasts reach the web view host's listeners when a host is set,
// and deliveries go to the page sink (a test's browser) when one is set. Tests (and the
// program on the fakes) drive it through the control face below and compare what it
// recorded.
//
// Threads: everything is thread-safe. The thread that calls run() or run_until_idle()
// is the main thread; tray and window callbacks run there.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/desktop.h"

namespace quorbel::platform {

class FakeDesktop final : public Desktop {
 public:
  struct Broadcast {
    std::string event;
    std::string payload;
    bool operator==(const Broadcast&) const = default;
  };
  struct Delivery {
    std::string label;
    std::uint64_t callback;
    std::string message;
    bool operator==(const Delivery&) const = default;
  };
  using PageSink = std::function<void(const std::string& label, std::uint64_t callback,
                                      const std::string& message)>;
  struct ExitRecord {
    int code;
    bool prevented;
    bool operator==(const ExitRecord&) const = default;
  };

  // -- production face --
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

  // -- control face --
  // Runs `task` on the main thread and waits for it; call it from another thread while
  // run() is running. Fails when the loop ended before the task ran.
  Status post_and_wait(std::function<void()> task);
  // Without a running loop: runs the queued tasks (and those they queue) on the calling
  // thread until none is left or the loop ends; exit requests go to `on_event`, and one
  // that is not prevented ends the loop. Returns the number of tasks run.
  std::size_t run_until_idle(RunEventHandler on_event = {});

  // The user's actions; each is queued as a main-thread task like the real event.
  Status choose_tray_item(const std::string& id);       // fails when the tray has no such item
  Status click_tray_icon(TrayIconEvent event);          // fails when there is no tray
  Status user_closes_window(const std::string& label);  // the last one raises an exit request
  // The window's page finishes loading: queued, the waiting callbacks of that window run
  // once. Fails when no window has the label.
  Status finish_page_load(const std::string& label);

  // Places a window (a page a test's browser shows without a built window); its position
  // stays after the window closes.
  void place(const std::string& label, PhysicalPosition position);
  // Where deliveries go from now on (called outside the lock); none: they are recorded.
  void set_page_sink(PageSink sink);

  void set_primary_monitor(std::optional<Monitor> monitor);
  void set_monitor_error(std::optional<std::string> error);
  void fail_window_builds(std::optional<std::string> error);
  // Runs `watch` inside each restart, before the restart is counted: where a real restart
  // replaces the process, so a test sees what the program left behind at that moment.
  void when_restarting(std::function<void()> watch);

  // -- records --
  std::vector<WindowOptions> built_windows() const;  // every successful build, in order
  std::vector<std::string> open_windows() const;     // labels, in build order
  std::vector<std::string> shown_windows() const;    // the visible ones of those
  std::optional<WindowOptions> window(std::string_view label) const;  // `visible` as it is now
  std::vector<std::string> focus_calls() const;
  std::vector<std::string> close_calls() const;
  std::vector<Broadcast> broadcasts() const;
  std::vector<Delivery> deliveries() const;  // those made without a page sink
  std::map<std::string, PhysicalPosition> positions() const;
  WebViewHost* web_view_host() const;
  std::vector<TrayItem> tray_items() const;
  // The tray icon's pixels and size; empty without a tray.
  std::vector<std::uint8_t> tray_icon() const;
  std::pair<int, int> tray_icon_size() const;
  bool has_tray() const;
  std::vector<ExitRecord> exit_requests() const;
  int restarts() const;
  bool loop_ended() const;
  bool on_main_thread() const;

 private:
  struct Item {
    std::function<void()> task;  // empty for an exit request
    int exit_code = 0;
  };
  // Runs items until the loop ends, or until the queue is empty when `until_idle`.
  std::size_t pump(RunEventHandler& on_event, bool until_idle);
  void end_loop(std::unique_lock<std::mutex>& lock, int code);
  double scale_locked() const;
  // Closes an open window: its page goes, and the loop is asked to end after the last
  // one. False when no window has the label.
  bool remove_window(std::string_view label);
  // Tells the host the page of a closed window is gone.
  void page_closed(std::string_view label);
  Status set_visible(std::string_view label, bool visible);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> queue_;                                   // guarded by mu_
  bool ended_ = false;                                       // guarded by mu_
  bool restart_pending_ = false;                             // guarded by mu_
  int exit_code_ = 0;                                        // guarded by mu_
  std::thread::id main_thread_;                              // guarded by mu_
  std::vector<std::pair<std::string, WindowOptions>> open_;  // guarded by mu_
  std::vector<WindowOptions> built_;                         // guarded by mu_
  std::vector<std::string> focus_calls_;                     // guarded by mu_
  std::vector<std::string> close_calls_;                     // guarded by mu_
  std::multimap<std::string, std::function<void()>, std::less<>>
      page_load_waiters_;                                           // guarded by mu_
  std::vector<Broadcast> broadcasts_;                               // guarded by mu_
  std::vector<Delivery> deliveries_;                                // guarded by mu_
  PageSink page_sink_;                                              // guarded by mu_
  WebViewHost* host_ = nullptr;                                     // guarded by mu_
  std::map<std::string, PhysicalPosition, std::less<>> positions_;  // guarded by mu_
  std::optional<Tray> tray_;                                        // guarded by mu_
  std::vector<ExitRecord> exits_;                                   // guarded by mu_
  int restarts_ = 0;                                                // guarded by mu_
  std::function<void()> restart_watch_;                             // guarded by mu_
  std::optional<Monitor> monitor_ = Monitor{1920, 1.0};             // guarded by mu_
  std::optional<std::string> monitor_error_;                        // guarded by mu_
  std::optional<std::string> build_error_;                          // guarded by mu_
};

}  // namespace quorbel::platform
