// A test's wait for a condition, with a deadline from the tests' time scale, that fails
// with a message naming what did not happen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

#include "test_env/deadline.h"

namespace quorbel::test {

// Checks `done` until it holds, at first every millisecond, then less often (a check may
// run a command); fails, naming `what` (the thing that did not happen), once
// deadline(base) has passed.
template <class F>
::testing::AssertionResult wait_until(F&& done, std::string_view what,
                                      std::chrono::milliseconds base = std::chrono::seconds(10)) {
  const auto limit = deadline(base);
  const auto end = std::chrono::steady_clock::now() + limit;
  std::chrono::milliseconds pause(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return ::testing::AssertionFailure() << "waited " << limit.count() << " ms for " << what
                                           << " (QUORBEL_TEST_TIME_SCALE " << time_scale() << ")";
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return ::testing::AssertionSuccess();
}

// Waits until at least `n` threads sleep on a manual clock (one with `sleepers()`), so
// that advancing it wakes them.
template <class ManualClock>
::testing::AssertionResult wait_for_sleepers(const ManualClock& clock, std::size_t n) {
  return wait_until([&] { return clock.sleepers() >= n; },
                    std::to_string(n) + " thread(s) asleep on the clock");
}

}  // namespace quorbel::test
