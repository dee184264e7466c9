// The stop handle of a running meeting recording, shared between AppState's
// `active_meeting` and the recorder thread: one flag that only ever goes from running to
// stopped. Setting it asks the recorder to finish; a recorder waiting for the end of its
// piece wakes at once.
//
// Threads: every call is atomic and may be made from any thread.
#pragma once

#include <stop_token>

namespace quorbel::state {

class MeetingHandle {
 public:
  void stop() { stop_.request_stop(); }
  bool stop_requested() const { return stop_.stop_requested(); }
  // For waits that end early when the meeting is stopped.
  std::stop_token stop_token() const { return stop_.get_token(); }

 private:
  std::stop_source stop_;
};

}  // namespace quorbel::state
