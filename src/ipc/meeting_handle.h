// The stop handle of a running meeting recording: one flag the recorder watches; setting
// it asks the recorder to finish. Shared between the recorder and whoever may stop it.
//
// Threads: both calls are atomic and may be made from any thread.
#pragma once

#include <atomic>

namespace quorbel::meeting {

class MeetingHandle {
 public:
  void stop() { stop_.store(true); }
  bool stop_requested() const { return stop_.load(); }

 private:
  std::atomic<bool> stop_{false};
};

}  // namespace quorbel::meeting
