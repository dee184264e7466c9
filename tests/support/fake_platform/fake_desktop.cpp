/*
 * Runs one queue of tasks and exit requests on the thread that calls run() or run_until_idle(),
 * and keeps windows, tray, broadcasts and deliveries as plain records. pump() takes items off in
 * order until an exit request is not prevented or a restart is pending; once ended, the loop stays
 * ended and post() fails. mu_ is not recursive, so tasks, event handlers, the page sink, the
 * restart watch and the web view host are called with it released, from copies taken under the
 * lock where they are stored members.
 */
#include "fake_platform/fake_desktop.h"

#include <algorithm>
#include <cmath>
#include <future>

#include "platform/window_label.h"

namespace quorbel::platform {

namespace {
const char* const kClosed = "event loop closed";
}

Status FakeDesktop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    if (ended_) return error(kClosed);
    queue_.push_back(Item{std::move(task), 0});
  }
  cv_.notify_one();
  return {};
}

// Exit requests share the queue with tasks, so tasks posted earlier still run first, and the
// handler can refuse the exit when pump() reaches it. After the loop has ended the request is
// dropped silently.
void FakeDesktop::request_exit(int code) {
  {
    std::lock_guard lock(mu_);
    if (ended_) return;
    queue_.push_back(Item{nullptr, code});
  }
  cv_.notify_one();
}

void FakeDesktop::restart() {
  std::function<void()> watch;
  {
    std::lock_guard lock(mu_);
    watch = restart_watch_;
  }
  if (watch) watch();
  std::lock_guard lock(mu_);
  ++restarts_;
  // pump() looks at this flag right after a task returns, so a restart asked for inside a task
  // lets that task finish, then ends the loop with code 0 and no ExitRequested event.
  restart_pending_ = true;
}

void FakeDesktop::when_restarting(std::function<void()> watch) {
  std::lock_guard lock(mu_);
  restart_watch_ = std::move(watch);
}

// Expects the lock to be held and hands it back held, though it is released in between. ended_ is
// set before that gap, so a dropped task whose destructor calls post() gets an error instead of
// refilling the queue.
void FakeDesktop::end_loop(std::unique_lock<std::mutex>& lock, int code) {
  ended_ = true;
  exit_code_ = code;
  // Dropped tasks are destroyed outside the lock: their captures may do anything.
  std::deque<Item> dropped;
  dropped.swap(queue_);
  lock.unlock();
  dropped.clear();
  lock.lock();
  cv_.notify_all();
}

std::size_t FakeDesktop::pump(RunEventHandler& on_event, bool until_idle) {
  std::size_t ran = 0;
  std::unique_lock lock(mu_);
  main_thread_ = std::this_thread::get_id();
  while (!ended_) {
    if (queue_.empty()) {
      if (until_idle) break;
      cv_.wait(lock, [&] { return !queue_.empty() || ended_; });
      continue;
    }
    Item item = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    if (item.task) {
      item.task();
      // Destroys the captures while the lock is still released; left to the end of the iteration,
      // they would be destroyed with mu_ held and could deadlock by calling back in.
      item.task = nullptr;
      ++ran;
      lock.lock();
      if (restart_pending_) end_loop(lock, 0);
      continue;
    }
    // The handler's answer is read back from prevent_exit. The request is recorded either way, and
    // a prevented one leaves the loop running with the remaining items.
    RunEvent event{RunEvent::Kind::ExitRequested, item.exit_code, false};
    if (on_event) on_event(event);
    lock.lock();
    exits_.push_back(ExitRecord{item.exit_code, event.prevent_exit});
    if (!event.prevent_exit) end_loop(lock, item.exit_code);
  }
  return ran;
}

int FakeDesktop::run(RunEventHandler on_event) {
  {
    std::lock_guard lock(mu_);
    // A loop that already ended is not started again: the caller gets the saved code, with neither
    // a Ready nor an Exit event.
    if (ended_) return exit_code_;
    // Set here as well as in pump() so that on_main_thread() is already true inside the Ready
    // handler.
    main_thread_ = std::this_thread::get_id();
  }
  RunEvent ready{RunEvent::Kind::Ready, 0, false};
  if (on_event) on_event(ready);
  pump(on_event, false);
  int code;
  {
    std::lock_guard lock(mu_);
    code = exit_code_;
  }
  RunEvent exit{RunEvent::Kind::Exit, code, false};
  if (on_event) on_event(exit);
  return code;
}

std::size_t FakeDesktop::run_until_idle(RunEventHandler on_event) { return pump(on_event, true); }

// Calling this from a task on the main thread would block for good, because the queued task needs
// that same thread.
Status FakeDesktop::post_and_wait(std::function<void()> task) {
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  // Only the queued task owns the promise: a task dropped at the end of the loop breaks
  // it, which ends the wait below.
  auto st = post([task = std::move(task), done = std::move(done)] {
    task();
    done->set_value();
  });
  if (!st) return st;
  try {
    fut.get();
  } catch (const std::future_error&) {
    return error(kClosed);
  }
  return {};
}

void FakeDesktop::set_web_view_host(WebViewHost* host) {
  std::lock_guard lock(mu_);
  host_ = host;
}

// The caller holds mu_. Without a monitor, or with a scale of zero or less, 1.0 is used, so
// positions never collapse to zero or flip sign.
double FakeDesktop::scale_locked() const {
  return monitor_ && monitor_->scale > 0 ? monitor_->scale : 1.0;
}

// The checks come first, so a refused build leaves no record. open_ holds the live window, whose
// visible flag changes later, while built_ keeps the options as passed.
Status FakeDesktop::build_window(const WindowOptions& window) {
  WebViewHost* host;
  {
    std::lock_guard lock(mu_);
    if (build_error_) return error(*build_error_);
    const bool taken = std::any_of(open_.begin(), open_.end(),
                                   [&](const auto& w) { return w.first == window.label; });
    if (Status free = check_label_free(window.label, taken); !free) return free;
    open_.emplace_back(window.label, window);
    built_.push_back(window);
    // Logical position to physical, as the system places the window.
    const double s = scale_locked();
    // At scale 1.5, x = 33 gives 49.5, which lround takes to 50; a missing coordinate counts as 0.
    positions_[window.label] = {static_cast<std::int32_t>(std::lround(window.x.value_or(0) * s)),
                                static_cast<std::int32_t>(std::lround(window.y.value_or(0) * s))};
    host = host_;
  }
  // Its page starts loading now (a test's browser shows it later).
  if (host) host->page_opening(window.label);
  return {};
}

Status FakeDesktop::show_window(std::string_view label) { return set_visible(label, true); }

Status FakeDesktop::hide_window(std::string_view label) { return set_visible(label, false); }

Status FakeDesktop::set_visible(std::string_view label, bool visible) {
  std::lock_guard lock(mu_);
  for (auto& [l, window] : open_) {
    if (l != label) continue;
    window.visible = visible;
    return {};
  }
  return error(window_not_found(label));
}

bool FakeDesktop::window_visible(std::string_view label) const {
  std::lock_guard lock(mu_);
  return std::any_of(open_.begin(), open_.end(),
                     [&](const auto& w) { return w.first == label && w.second.visible; });
}

void FakeDesktop::page_closed(std::string_view label) {
  WebViewHost* host;
  {
    std::lock_guard lock(mu_);
    host = host_;
  }
  if (host) host->page_closed(label);
}

// Looks in positions_ rather than open_, so labels set by place() and windows already closed still
// have a position.
Result<PhysicalPosition> FakeDesktop::outer_position(std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = positions_.find(label);
  if (it == positions_.end()) return error(std::string(kWindowNotFound));
  return it->second;
}

Status FakeDesktop::set_position(std::string_view label, PhysicalPosition position) {
  std::lock_guard lock(mu_);
  auto it = positions_.find(label);
  if (it == positions_.end()) return error(std::string(kWindowNotFound));
  it->second = position;
  return ok_status();
}

Result<double> FakeDesktop::scale_factor(std::string_view) const {
  std::lock_guard lock(mu_);
  return scale_locked();
}

void FakeDesktop::place(const std::string& label, PhysicalPosition position) {
  std::lock_guard lock(mu_);
  positions_[label] = position;
}

void FakeDesktop::set_page_sink(PageSink sink) {
  std::lock_guard lock(mu_);
  page_sink_ = std::move(sink);
}

Status FakeDesktop::deliver(std::string_view label, std::uint64_t callback,
                            std::string_view message_json) {
  PageSink sink;
  {
    std::lock_guard lock(mu_);
    if (!page_sink_) {
      deliveries_.push_back(Delivery{std::string(label), callback, std::string(message_json)});
      return {};
    }
    sink = page_sink_;
  }
  sink(std::string(label), callback, std::string(message_json));
  return {};
}

std::vector<FakeDesktop::Delivery> FakeDesktop::deliveries() const {
  std::lock_guard lock(mu_);
  return deliveries_;
}

std::map<std::string, PhysicalPosition> FakeDesktop::positions() const {
  std::lock_guard lock(mu_);
  return {positions_.begin(), positions_.end()};
}

WebViewHost* FakeDesktop::web_view_host() const {
  std::lock_guard lock(mu_);
  return host_;
}

bool FakeDesktop::window_exists(std::string_view label) const {
  std::lock_guard lock(mu_);
  return std::any_of(open_.begin(), open_.end(), [&](const auto& w) { return w.first == label; });
}

Status FakeDesktop::focus_window(std::string_view label) {
  std::lock_guard lock(mu_);
  // Recorded before the lookup, so focus_calls() also lists attempts on labels that are not open.
  focus_calls_.emplace_back(label);
  for (const auto& w : open_) {
    if (w.first == label) return {};
  }
  return error(window_not_found(label));
}

Status FakeDesktop::close_window(std::string_view label) {
  {
    std::lock_guard lock(mu_);
    close_calls_.emplace_back(label);
  }
  if (!remove_window(label)) return error(window_not_found(label));
  return {};
}

// Shared by close_window() and user_closes_window(); only the former adds to close_calls_. With
// two windows open, closing the first leaves last false, and closing the second queues an exit
// request with code 0, which the handler can still prevent.
bool FakeDesktop::remove_window(std::string_view label) {
  bool last = false;
  {
    std::lock_guard lock(mu_);
    auto it =
        std::find_if(open_.begin(), open_.end(), [&](const auto& w) { return w.first == label; });
    if (it == open_.end()) return false;
    open_.erase(it);
    // Callbacks still waiting for this page are discarded, so they cannot fire for a later window
    // with the same label.
    page_load_waiters_.erase(std::string(label));
    last = open_.empty();
  }
  page_closed(label);
  // As a desktop framework does when its last window goes away.
  if (last) request_exit(0);
  return true;
}

void FakeDesktop::when_page_loaded(std::string_view label, std::function<void()> callback) {
  std::lock_guard lock(mu_);
  bool open =
      std::any_of(open_.begin(), open_.end(), [&](const auto& w) { return w.first == label; });
  // For a label that is not open the callback is dropped without being called. Several callbacks
  // may wait for one label, and the multimap keeps them in registration order.
  if (open) page_load_waiters_.emplace(std::string(label), std::move(callback));
}

Status FakeDesktop::finish_page_load(const std::string& label) {
  if (!window_exists(label)) return error(window_not_found(label));
  // The waiters are collected when the task runs, so ones added before then are included, and none
  // are left if the window closes first. They are erased before being called, so a callback that
  // registers again waits for the next page load.
  return post([this, label] {
    std::vector<std::function<void()>> waiting;
    {
      std::lock_guard lock(mu_);
      auto [first, last] = page_load_waiters_.equal_range(label);
      for (auto it = first; it != last; ++it) waiting.push_back(std::move(it->second));
      page_load_waiters_.erase(first, last);
    }
    for (auto& callback : waiting) callback();
  });
}

Result<std::optional<Monitor>> FakeDesktop::primary_monitor() const {
  std::lock_guard lock(mu_);
  // A scripted error hides the monitor from this call only; scale_locked() goes on using monitor_.
  if (monitor_error_) return error(*monitor_error_);
  return monitor_;
}

Status FakeDesktop::set_tray(Tray tray) {
  std::lock_guard lock(mu_);
  tray_ = std::move(tray);
  return {};
}

Status FakeDesktop::broadcast(std::string_view event, std::string_view payload_json) {
  WebViewHost* host;
  {
    std::lock_guard lock(mu_);
    broadcasts_.push_back(Broadcast{std::string(event), std::string(payload_json)});
    host = host_;
  }
  return host ? host->broadcast(event, payload_json) : Status{};
}

Status FakeDesktop::choose_tray_item(const std::string& id) {
  {
    std::lock_guard lock(mu_);
    if (!tray_) return error("no tray icon");
    bool found = std::any_of(tray_->items.begin(), tray_->items.end(),
                             [&](const TrayItem& item) { return item.id == id; });
    if (!found) return error("no tray item " + id);
  }
  // The handler is looked up when the task runs, so a set_tray() in between decides which one is
  // called. tray_ needs no second check because set_tray() replaces the tray and nothing clears
  // it.
  return post([this, id] {
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard lock(mu_);
      handler = tray_->on_menu;
    }
    if (handler) handler(id);
  });
}

Status FakeDesktop::click_tray_icon(TrayIconEvent event) {
  {
    std::lock_guard lock(mu_);
    if (!tray_) return error("no tray icon");
  }
  return post([this, event] {
    std::function<void(const TrayIconEvent&)> handler;
    {
      std::lock_guard lock(mu_);
      handler = tray_->on_icon;
    }
    if (handler) handler(event);
  });
}

Status FakeDesktop::user_closes_window(const std::string& label) {
  // A window already gone when the task runs is ignored, so a second close neither fails nor
  // raises another exit request.
  return post([this, label] { (void)remove_window(label); });
}

void FakeDesktop::set_primary_monitor(std::optional<Monitor> monitor) {
  std::lock_guard lock(mu_);
  monitor_ = monitor;
}

void FakeDesktop::set_monitor_error(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  monitor_error_ = std::move(e);
}

void FakeDesktop::fail_window_builds(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  build_error_ = std::move(e);
}

std::vector<WindowOptions> FakeDesktop::built_windows() const {
  std::lock_guard lock(mu_);
  return built_;
}

std::vector<std::string> FakeDesktop::open_windows() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& w : open_) out.push_back(w.first);
  return out;
}

std::vector<std::string> FakeDesktop::shown_windows() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> labels;
  for (const auto& [label, window] : open_) {
    if (window.visible) labels.push_back(label);
  }
  return labels;
}

std::optional<WindowOptions> FakeDesktop::window(std::string_view label) const {
  std::lock_guard lock(mu_);
  for (const auto& w : open_) {
    if (w.first == label) return w.second;
  }
  return std::nullopt;
}

std::vector<std::string> FakeDesktop::focus_calls() const {
  std::lock_guard lock(mu_);
  return focus_calls_;
}

std::vector<std::string> FakeDesktop::close_calls() const {
  std::lock_guard lock(mu_);
  return close_calls_;
}

std::vector<FakeDesktop::Broadcast> FakeDesktop::broadcasts() const {
  std::lock_guard lock(mu_);
  return broadcasts_;
}

std::vector<TrayItem> FakeDesktop::tray_items() const {
  std::lock_guard lock(mu_);
  return tray_ ? tray_->items : std::vector<TrayItem>{};
}

std::vector<std::uint8_t> FakeDesktop::tray_icon() const {
  std::lock_guard lock(mu_);
  return tray_ ? tray_->icon : std::vector<std::uint8_t>{};
}

std::pair<int, int> FakeDesktop::tray_icon_size() const {
  std::lock_guard lock(mu_);
  return tray_ ? std::pair{tray_->icon_width, tray_->icon_height} : std::pair{0, 0};
}

bool FakeDesktop::has_tray() const {
  std::lock_guard lock(mu_);
  return tray_.has_value();
}

std::vector<FakeDesktop::ExitRecord> FakeDesktop::exit_requests() const {
  std::lock_guard lock(mu_);
  return exits_;
}

int FakeDesktop::restarts() const {
  std::lock_guard lock(mu_);
  return restarts_;
}

bool FakeDesktop::loop_ended() const {
  std::lock_guard lock(mu_);
  return ended_;
}

bool FakeDesktop::on_main_thread() const {
  std::lock_guard lock(mu_);
  // Before any loop has run, main_thread_ is the default id, which equals no running thread's, so
  // this is false; the id is kept after the loop ends.
  return main_thread_ == std::this_thread::get_id();
}

}  // namespace quorbel::platform
