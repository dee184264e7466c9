// The whole program running on the fake platform for end-to-end dictation tests: the
// real set-up step on a main thread of its own, the fake sign-in service with a signed-in
// user, and the fake backend. Everything a test waits for (a log line, an event to the
// pages, typed keys, a sleeping timer) wakes one condition variable, so tests wait on what
// the program did, with a bound, and never on time passing.
//
// When a test ends, the program's services are stopped and joined and its task pool
// (cues, ticks, workers) is joined, as the program does when its loop ends, so the
// facilities they use go with the test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/setup.h"
#include "auth/auth_state.h"
#include "commands/dispatcher.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_backend/fake_backend.h"
#include "fake_platform/fake_platform.h"
#include "fake_platform/forwarding_desktop.h"
#include "framework/app_handle.h"
#include "framework/package_info.h"
#include "framework/service_threads.h"
#include "history/history_store.h"
#include "hotkey/hotkey.h"
#include "log_capture/log_capture.h"
#include "orchestrator/orchestrator_handle.h"
#include "signed_in.h"
#include "state/app_state.h"
#include "support/log.h"
#include "support/task_pool.h"
#include "test_env/keep_alive.h"
#include "test_env/test_folder.h"
#include "test_env/wait_until.h"

namespace quorbel::dictation_testing {

namespace fs = std::filesystem;

// One condition variable for everything observed.
class Watch {
 public:
  void notify() {
    { std::lock_guard lock(mu_); }
    cv_.notify_all();
  }
  // True once `done` holds; false when it still does not after `limit`.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, test::deadline(limit), done);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
};

// The fake desktop, noting each event sent to the pages together with the number of
// backend requests made before it.
class WatchedDesktop final : public platform::ForwardingDesktop {
 public:
  struct Sent {
    std::string event;
    std::string payload;
    std::size_t backend_requests_before;
  };

  WatchedDesktop(platform::FakeDesktop& desktop, std::shared_ptr<Watch> watch,
                 std::function<std::size_t()> backend_requests)
      : ForwardingDesktop(desktop),
        desktop_(desktop),
        watch_(std::move(watch)),
        backend_requests_(std::move(backend_requests)) {}

  Status build_window(const platform::WindowOptions& window) override {
    Status s = desktop_.build_window(window);
    watch_->notify();
    return s;
  }
  Status close_window(std::string_view label) override {
    Status s = desktop_.close_window(label);
    watch_->notify();
    return s;
  }
  Status broadcast(std::string_view event, std::string_view payload_json) override {
    {
      std::lock_guard lock(mu_);
      sent_.push_back({std::string(event), std::string(payload_json), backend_requests_()});
    }
    Status s = desktop_.broadcast(event, payload_json);
    watch_->notify();
    return s;
  }

  std::vector<Sent> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }
  std::vector<Sent> sent(const std::string& event) const {
    std::vector<Sent> out;
    for (auto& s : sent()) {
      if (s.event == event) out.push_back(s);
    }
    return out;
  }

 private:
  platform::FakeDesktop& desktop_;
  std::shared_ptr<Watch> watch_;
  std::function<std::size_t()> backend_requests_;
  mutable std::mutex mu_;
  std::vector<Sent> sent_;  // guarded by mu_
};

class WatchedKeyboard final : public platform::Keyboard {
 public:
  WatchedKeyboard(platform::FakeKeyboard& keyboard, std::shared_ptr<Watch> watch)
      : keyboard_(keyboard), watch_(std::move(watch)) {}
  Status send(const std::vector<platform::KeyEvent>& batch) override {
    Status s = keyboard_.send(batch);
    watch_->notify();
    return s;
  }

 private:
  platform::FakeKeyboard& keyboard_;
  std::shared_ptr<Watch> watch_;
};

// The manual clock, counting who sleeps for how long.
class WatchedClock final : public platform::Clock {
 public:
  WatchedClock(platform::FakeClock& clock, std::shared_ptr<Watch> watch)
      : clock_(clock), watch_(std::move(watch)) {}

  std::int64_t unix_ms() const override { return clock_.unix_ms(); }
  std::chrono::steady_clock::time_point steady_now() const override { return clock_.steady_now(); }
  bool sleep_for(std::chrono::milliseconds d, std::stop_token stop) override {
    change(d, +1);
    const bool done = clock_.sleep_for(d, stop);
    change(d, -1);
    return done;
  }
  using Clock::sleep_for;

  // The threads that sleep `d` right now.
  int sleeping(std::chrono::milliseconds d) const {
    std::lock_guard lock(mu_);
    auto it = sleeping_.find(d);
    return it == sleeping_.end() ? 0 : it->second;
  }
  std::size_t total() const {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const auto& [d, count] : sleeping_) n += static_cast<std::size_t>(count);
    return n;
  }

 private:
  void change(std::chrono::milliseconds d, int by) {
    {
      std::lock_guard lock(mu_);
      sleeping_[d] += by;
    }
    watch_->notify();
  }

  platform::FakeClock& clock_;
  std::shared_ptr<Watch> watch_;
  mutable std::mutex mu_;
  std::map<std::chrono::milliseconds, int> sleeping_;  // guarded by mu_
};

// The facilities a running program uses.
struct Facilities {
  explicit Facilities(std::shared_ptr<Watch> w, std::function<std::size_t()> backend_requests)
      : watch(std::move(w)),
        desktop(fake.desktop, watch, std::move(backend_requests)),
        keyboard(fake.keyboard, watch),
        clock(fake.clock, watch) {}

  platform::Platform bundle() {
    const platform::Platform base = fake.platform();
    return platform::Platform{desktop,
                              base.single_instance,
                              keyboard,
                              base.clipboard,
                              base.audio_input,
                              base.audio_output,
                              base.window_titles,
                              base.credentials,
                              base.autostart,
                              base.browser,
                              base.dialogs,
                              clock,
                              base.create_hotkeys};
  }

  std::shared_ptr<Watch> watch;
  platform::FakePlatform fake;
  WatchedDesktop desktop;
  WatchedKeyboard keyboard;
  WatchedClock clock;
  TaskPool pool;
};

class RunningProgram {
 public:
  RunningProgram()
      : root_(test::fresh_test_folder("dictation_e2e_")),
        appdata_("APPDATA", (root_ / "roaming").string()),
        localappdata_("LOCALAPPDATA", (root_ / "local").string()),
        watch_(std::make_shared<Watch>()),
        service_(std::make_unique<test::FakeAuthService>(kApiKey)),
        backend_(std::make_shared<test::FakeBackend>(service_.get())),
        io_(std::make_unique<Facilities>(watch_,
                                         [backend = std::weak_ptr<test::FakeBackend>(backend_)] {
                                           auto b = backend.lock();
                                           return b ? b->request_count() : std::size_t{0};
                                         })),
        app_(io_->bundle(), io_->pool, program_package_info()) {
    // Every logged event wakes the waiters; the logger's clock hook runs once per written
    // event, right after the event reached the captures.
    log::Options options;
    options.now_us = [watch = watch_] {
      watch->notify();
      return std::chrono::duration_cast<std::chrono::microseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
    log_guard_.emplace(test::start_log(std::move(options)));
  }

  ~RunningProgram() {
    if (auto handle = app_.try_state<orchestrator::OrchestratorHandle>()) handle->sender->close();
    if (auto hotkeys = fake().created_hotkeys()) hotkeys->shut_down();
    // The program's own threads stop sleeping; what they do next no longer matters.
    fake().clock.advance(std::chrono::minutes(10));
    if (main_.joinable()) {
      quitting_ = true;
      io_->desktop.request_exit(0);
      main_.join();
    }
    stop_service_threads(app_);
    // The helpers still on the pool (a recording tick whose capture just ended, a grace
    // timer) sleep on the manual clock: time keeps passing for them until they are joined.
    std::jthread time_passes([&clock = fake().clock](std::stop_token stop) {
      while (!stop.stop_requested()) {
        clock.advance(std::chrono::minutes(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const bool joined = io_->pool.join_for(test::deadline(std::chrono::seconds(10)));
    time_passes.request_stop();
    time_passes.join();
    if (!joined) {
      // A task still runs on a worker and uses the facilities: they must outlive it.
      ADD_FAILURE() << "a task of the program's pool was still running when the test ended";
      test::keep_until_exit(std::move(io_));
    }
    log_guard_.reset();
    log::Guard plain = test::start_log(log::Options{});
    (void)plain;
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Starts the fakes, signs the user in and runs the set-up step on the main thread.
  void start() {
    ASSERT_TRUE(service_->start().ok());
    ASSERT_TRUE(backend_->start().ok());
    sign_in(*service_, fake().credentials);

    std::promise<Status> set_up;
    auto set_up_done = set_up.get_future();
    main_ = std::thread([this, &set_up] {
      io_->desktop.run([this, &set_up](platform::RunEvent& event) {
        if (event.kind == platform::RunEvent::Kind::Ready) {
          set_up.set_value(app::setup_app(
              app_, {.backend_base = backend_->base_url(), .auth = auth_config_for(*service_)}));
        }
        if (event.kind == platform::RunEvent::Kind::ExitRequested && !quitting_)
          event.prevent_exit = true;
      });
    });
    Status s = set_up_done.get();
    ASSERT_TRUE(s.ok()) << s.error_text();
    ASSERT_NE(fake().created_hotkeys(), nullptr);
  }

  // -- driving the program --
  void press(const char* hotkey) {
    ASSERT_TRUE(hotkeys().press(hotkey::parse_hotkey(hotkey)->combo()));
  }
  void release(const char* hotkey) {
    ASSERT_TRUE(hotkeys().release(hotkey::parse_hotkey(hotkey)->combo()));
  }
  // `ms` of 48 kHz stereo audio at a constant value, in blocks of 10 ms.
  void feed(int ms, float value) {
    const std::vector<float> block(960, value);
    for (int i = 0; i < ms / 10; ++i) ASSERT_TRUE(fake().audio_input.feed_f32("Microphone", block));
  }
  void advance(std::chrono::milliseconds d) { fake().clock.advance(d); }
  // Runs a command through the command table on the main thread; its answer comes later
  // for a task command.
  void invoke(const std::string& name, nlohmann::json args,
              std::function<void(std::string)> resolve, std::function<void(std::string)> reject) {
    auto call_args = std::make_shared<const nlohmann::json>(std::move(args));
    ASSERT_TRUE(fake()
                    .desktop
                    .post_and_wait([&] {
                      commands::invoke_dispatcher(
                          app_, commands::Call{name, call_args, "", "history", std::move(resolve),
                                               std::move(reject)});
                    })
                    .ok());
  }

  // -- waiting --
  // Waits until a logged line contains `needle` `times` times.
  bool wait_for_log(const std::string& needle, int times = 1) {
    return watch_->wait_until([&] { return count_log(needle) >= times; });
  }
  int count_log(const std::string& needle) const {
    int n = 0;
    for (const auto& line : logs_.lines()) n += line.find(needle) != std::string::npos ? 1 : 0;
    return n;
  }
  bool wait_for_event(const std::string& event, std::size_t times = 1) {
    return watch_->wait_until([&] { return io_->desktop.sent(event).size() >= times; });
  }
  bool wait_until(const std::function<bool()>& done) { return watch_->wait_until(done); }
  // Waits until these sleeps of the program's threads are all under way on the clock.
  bool wait_asleep(const std::map<std::chrono::milliseconds, int>& want) {
    const bool counted = watch_->wait_until([&] {
      for (const auto& [d, n] : want) {
        if (io_->clock.sleeping(d) < n) return false;
      }
      return true;
    });
    return counted && test::wait_for_sleepers(fake().clock, io_->clock.total());
  }

  // -- what happened --
  platform::FakePlatform& fake() const { return io_->fake; }
  WatchedDesktop& desktop() const { return io_->desktop; }
  test::FakeBackend& backend() const { return *backend_; }
  test::FakeAuthService& service() const { return *service_; }
  const test::LogCapture& logs() const { return logs_; }
  const AppHandle& app() const { return app_; }
  std::shared_ptr<state::AppState> state() const { return app_.try_state<state::AppState>(); }
  fs::path data_dir() const { return root_ / "roaming" / "com.merlisk.app"; }
  std::vector<records::Entry> entries() const {
    return history::history_list(*state()->history_store);
  }
  // The orchestrator's lines, in order.
  std::vector<std::string> orchestrator_lines() const {
    std::vector<std::string> out;
    for (const auto& line : logs_.lines()) {
      if (line.find(" merlisk::orchestrator: ") != std::string::npos) out.push_back(line);
    }
    return out;
  }

 private:
  platform::FakeHotkeys& hotkeys() const { return *fake().created_hotkeys(); }

  fs::path root_;
  ScopedEnv appdata_;
  ScopedEnv localappdata_;
  std::shared_ptr<Watch> watch_;
  test::LogCapture logs_;
  std::optional<log::Guard> log_guard_;
  std::unique_ptr<test::FakeAuthService> service_;
  std::shared_ptr<test::FakeBackend> backend_;
  std::unique_ptr<Facilities> io_;
  AppHandle app_;
  std::thread main_;
  std::atomic<bool> quitting_{false};
};

}  // namespace quorbel::dictation_testing
