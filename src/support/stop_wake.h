// A descriptor that becomes readable once a stop is requested, so a thread can wait for
// its socket and for its stop in one poll with no time-out, instead of waking every so
// often to look at the token.
//
// Threads: build and poll on the waiting thread; the stop may be requested from any.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>

#include "support/unique_fd.h"

namespace quorbel {

class StopWake {
 public:
  // Readable at once when `stop` was already requested. fd() is -1 when no descriptor
  // could be made; poll ignores a negative descriptor, so a wait then ends only by its
  // other descriptors.
  explicit StopWake(std::stop_token stop);
  StopWake(const StopWake&) = delete;
  StopWake& operator=(const StopWake&) = delete;
  ~StopWake();

  int fd() const { return fd_.get(); }

 private:
  void signal() const;

  UniqueFd fd_;
  // Made last, ended first: it may write to fd_ until its destructor returns.
  std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};

}  // namespace quorbel
