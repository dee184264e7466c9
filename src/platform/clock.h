// Time as the program sees it: wall-clock Unix time, a steady clock for elapsed time, and
// sleeping. Code that waits takes the Clock so tests drive time with the fake's manual
// clock instead of waiting for real.
//
// Threads: every call may be made from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace quorbel::platform {

class Clock {
 public:
  virtual ~Clock() = default;

  virtual std::int64_t unix_ms() const = 0;
  std::int64_t unix_s() const { return unix_ms() / 1000; }
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;

  // Waits `d` of this clock's time, or until `stop` is requested. True when the whole
  // time passed, false when stopped early.
  virtual bool sleep_for(std::chrono::milliseconds d, std::stop_token stop) = 0;
  void sleep_for(std::chrono::milliseconds d) { (void)sleep_for(d, std::stop_token{}); }
};

// The system's clocks.
class SystemClock final : public Clock {
 public:
  std::int64_t unix_ms() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
  bool sleep_for(std::chrono::milliseconds d, std::stop_token stop) override;
  using Clock::sleep_for;
};

}  // namespace quorbel::platform
