// A manual clock: time moves only when a test advances it. Sleepers wake when the clock
// passes their deadline; a test waits for a thread to be asleep with wait_for_sleepers
// before advancing, so nothing depends on real time.
//
// Threads: everything is thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/clock.h"

namespace quorbel::platform {

class FakeClock final : public Clock {
 public:
  // 2025-12-06T05:46:40Z by default.
  explicit FakeClock(std::int64_t unix_ms = 1'765'000'000'000);

  std::int64_t unix_ms() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
  bool sleep_for(std::chrono::milliseconds d, std::stop_token stop) override;
  using Clock::sleep_for;

  // -- control face --
  // Moves both clocks forward and wakes every sleeper whose time has come.
  void advance(std::chrono::milliseconds d);
  // Sets the wall clock only (the steady clock never goes back).
  void set_unix_ms(std::int64_t unix_ms);
  std::size_t sleepers() const;
  // Blocks until at least `n` threads sleep on this clock.
  void wait_for_sleepers(std::size_t n) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  std::int64_t unix_ms_;                 // guarded by mu_
  std::chrono::milliseconds steady_{0};  // guarded by mu_
  std::size_t sleepers_ = 0;             // guarded by mu_
};

}  // namespace quorbel::platform
