// How long the main loop keeps a posted task waiting: while started, a ticker thread
// posts a probe every 2 ms and the main loop notes how late each one ran. stop() gives
// the longest wait. For the scale benchmark; the longest wait is the longest stretch the
// main thread spent on one piece of work.
//
// Threads: start() and stop() from one thread (the page host's main thread).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/desktop.h"

namespace quorbel::test {

class StallProbe {
 public:
  ~StallProbe() { (void)stop(); }
  void start(platform::Desktop& desktop);
  // The longest wait since start(), in milliseconds; 0 when not started.
  double stop();

 private:
  struct Shared {
    std::mutex mu;
    double longest_ms = 0;  // guarded by mu
  };
  std::shared_ptr<Shared> shared_;
  std::jthread ticker_;
};

}  // namespace quorbel::test
