// A single-use count-down latch, as std::latch, on a mutex and a condition variable.
// std::latch waits through std::atomic::wait, which in the libstdc++ of Debian's Windows
// cross compiler (GCC 12, a target without futexes, where it falls back on a pool of
// waiters) can miss the count-down that should wake it: a test then hangs for ever,
// whatever the code under test does.
//
// Threads: every call may be made from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace quorbel::test {

class Latch {
 public:
  explicit Latch(std::ptrdiff_t count) : count_(count) {}
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  void count_down(std::ptrdiff_t n = 1) {
    std::lock_guard lock(mu_);
    count_ -= n;
    if (count_ <= 0) reached_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    reached_.wait(lock, [&] { return count_ <= 0; });
  }
  void arrive_and_wait() {
    count_down();
    wait();
  }
  bool try_wait() {
    std::lock_guard lock(mu_);
    return count_ <= 0;
  }

 private:
  std::mutex mu_;
  std::condition_variable reached_;
  std::ptrdiff_t count_;  // guarded by mu_
};

}  // namespace quorbel::test
