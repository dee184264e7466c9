// A Win32Desktop whose loop runs on a thread of its own, as the program's main thread,
// while the test drives it from outside: calls made on the main thread through posted
// tasks, and the run events the loop raised. The desktop is made and destroyed on the loop's
// thread, which owns its windows; it stays after the loop ended until the Loop goes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/windows/win32_desktop.h"
#include "test_env/deadline.h"
#include "test_env/latch.h"

namespace quorbel::platform::windows_desktop::test_loop {

struct NoBrowser final : Browser {
  Status open_url(std::string_view) override { return {}; }
};

struct SeenEvent {
  RunEvent::Kind kind;
  int code;
  bool operator==(const SeenEvent&) const = default;
};

class Loop {
 public:
  Loop() : thread_([this] { main(); }) { made_.wait(); }
  ~Loop() {
    if (desktop_ && !ended_) {
      prevent_exit = false;
      desktop_->request_exit(0);
    }
    release_.count_down();
    thread_.join();
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Null when the desktop could not be made (failure() says why).
  Win32Desktop* desktop() const { return desktop_.get(); }
  const std::string& failure() const { return failure_; }

  // Runs `f` on the main thread and hands back its result; fails the test when the loop
  // does not run it in time.
  template <class F>
  auto on_main(F f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto done = std::make_shared<std::promise<R>>();
    std::future<R> result = done->get_future();
    Status posted = desktop_->post([done, f = std::move(f)]() mutable {
      if constexpr (std::is_void_v<R>) {
        f();
        done->set_value();
      } else {
        done->set_value(f());
      }
    });
    if (!posted) {
      ADD_FAILURE() << "the loop took no task: " << posted.error_text();
      std::abort();
    }
    if (result.wait_for(test::deadline(std::chrono::seconds(10))) != std::future_status::ready) {
      ADD_FAILURE() << "the main thread did not run the task in time";
      std::abort();  // the task still holds references into the caller's frame
    }
    return result.get();
  }

  std::vector<SeenEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // The code run() returned, once the loop ended.
  std::optional<int> wait_for_end() {
    if (ended_future_.wait_for(test::deadline(std::chrono::seconds(10))) !=
        std::future_status::ready)
      return std::nullopt;
    return ended_future_.get();
  }

  // Whether an exit request is prevented, read on the main thread.
  std::atomic<bool> prevent_exit{true};

 private:
  void main() {
    auto made = Win32Desktop::create(browser_);
    if (made) {
      desktop_ = std::move(*made);
    } else {
      failure_ = made.error_text();
    }
    made_.count_down();
    if (desktop_) {
      const int code = desktop_->run([this](RunEvent& event) {
        {
          std::lock_guard lock(mu_);
          events_.push_back({event.kind, event.code});
        }
        if (event.kind == RunEvent::Kind::ExitRequested) event.prevent_exit = prevent_exit;
      });
      ended_ = true;
      ended_promise_.set_value(code);
    }
    release_.wait();
    desktop_.reset();
  }

  NoBrowser browser_;
  std::unique_ptr<Win32Desktop> desktop_;
  std::string failure_;
  test::Latch made_{1};
  test::Latch release_{1};
  std::atomic<bool> ended_{false};
  std::promise<int> ended_promise_;
  std::shared_future<int> ended_future_ = ended_promise_.get_future().share();
  mutable std::mutex mu_;
  std::vector<SeenEvent> events_;  // guarded by mu_
  std::thread thread_;             // last: it runs main() on the members above
};

}  // namespace quorbel::platform::windows_desktop::test_loop
