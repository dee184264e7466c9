/*
 * Reads the system's wall and steady clocks, and sleeps so that a stop token can cut the wait
 * short.
 */
#include "platform/clock.h"

#include <condition_variable>
#include <mutex>

namespace quorbel::platform {

std::int64_t SystemClock::unix_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::chrono::steady_clock::time_point SystemClock::steady_now() const {
  return std::chrono::steady_clock::now();
}

bool SystemClock::sleep_for(std::chrono::milliseconds d, std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // The predicate is never true, so a spurious wakeup resumes waiting; only the timeout or a stop
  // ends it.
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace quorbel::platform
