/*
 * Measures main-loop delay by having a ticker thread post time-stamped probes that the loop itself
 * runs, folding each delay into a block shared with stop().
 */
#include "stall_probe.h"

#include <algorithm>

namespace quorbel::test {

void StallProbe::start(platform::Desktop& desktop) {
  (void)stop();
  // A new block per run: probes still queued after stop() keep the old one alive and cannot alter
  // the next run's figure.
  shared_ = std::make_shared<Shared>();
  ticker_ = std::jthread([&desktop, shared = shared_](std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    while (!stop.stop_requested()) {
      next += std::chrono::milliseconds(2);
      std::this_thread::sleep_until(next);
      const auto posted = Clock::now();
      (void)desktop.post([shared, posted] {
        const double late =
            std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
        std::lock_guard lock(shared->mu);
        shared->longest_ms = std::max(shared->longest_ms, late);
      });
      // A ticker that overslept keeps its beat from now on.
      if (Clock::now() > next) next = Clock::now();
    }
  });
}

double StallProbe::stop() {
  if (!shared_) return 0;
  ticker_ = std::jthread();  // requests the stop and joins
  // Leaves shared_ null, so a second stop() returns 0.
  auto shared = std::move(shared_);
  std::lock_guard lock(shared->mu);
  return shared->longest_ms;
}

}  // namespace quorbel::test
