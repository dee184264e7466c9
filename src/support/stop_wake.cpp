#include "support/stop_wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

namespace quorbel {

StopWake::StopWake(std::stop_token stop) : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_.get() < 0) return;
  on_stop_.emplace(std::move(stop), std::function<void()>([this] { signal(); }));
}

StopWake::~StopWake() { on_stop_.reset(); }

void StopWake::signal() const {
  const std::uint64_t one = 1;
  // Only full or closed can fail: readable either way, or nobody is waiting.
  (void)::write(fd_.get(), &one, sizeof one);
}

}  // namespace quorbel
