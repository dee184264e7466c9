/*
 * Sleepers and wait_for_sleepers share one condition variable, so each change notifies all and
 * every waiter rechecks its own condition.
 */
#include "fake_platform/fake_clock.h"

namespace quorbel::platform {

FakeClock::FakeClock(std::int64_t unix_ms) : unix_ms_(unix_ms) {}

std::int64_t FakeClock::unix_ms() const {
  std::lock_guard lock(mu_);
  return unix_ms_;
}

std::chrono::steady_clock::time_point FakeClock::steady_now() const {
  std::lock_guard lock(mu_);
  return std::chrono::steady_clock::time_point(steady_);
}

bool FakeClock::sleep_for(std::chrono::milliseconds d, std::stop_token stop) {
  std::unique_lock lock(mu_);
  // Fixed before the sleeper is counted, so an advance after wait_for_sleepers counts in full.
  // From 0, a 1000 ms sleep outlasts advance(400) and ends after a further advance(600).
  auto deadline = steady_ + d;
  ++sleepers_;
  cv_.notify_all();  // wait_for_sleepers
  // False means a stop request came before the deadline.
  bool done = cv_.wait(lock, stop, [&] { return steady_ >= deadline; });
  --sleepers_;
  return done;
}

void FakeClock::advance(std::chrono::milliseconds d) {
  {
    std::lock_guard lock(mu_);
    steady_ += d;
    unix_ms_ += d.count();
  }
  cv_.notify_all();
}

void FakeClock::set_unix_ms(std::int64_t unix_ms) {
  std::lock_guard lock(mu_);
  unix_ms_ = unix_ms;
}

std::size_t FakeClock::sleepers() const {
  std::lock_guard lock(mu_);
  return sleepers_;
}

void FakeClock::wait_for_sleepers(std::size_t n) const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return sleepers_ >= n; });
}

}  // namespace quorbel::platform
