// A process that has used up its file descriptors, for one scope: every open, socket or
// pipe fails with EMFILE ("Too many open files"), as it does for a busy program at its
// limit. A real failure of the system, not a fake: root meets it too.
//
// It lowers the soft RLIMIT_NOFILE (any user may, and may raise it again up to the hard
// limit) and fills the slots still free below it. Only for a test whose other threads
// open nothing meanwhile.
#pragma once

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace quorbel::test {

class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, kLimit);
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return;
    lowered_ = true;
    for (rlim_t i = 0; i < kLimit; ++i) {
      const int fd = ::eventfd(0, EFD_CLOEXEC);
      if (fd < 0) break;
      fillers_.push_back(fd);
    }
    const int probe = ::eventfd(0, EFD_CLOEXEC);
    full_ = probe < 0 && errno == EMFILE;
    if (probe >= 0) ::close(probe);
  }
  ~NoFreeDescriptors() {
    for (int fd : fillers_) ::close(fd);
    if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

  // Whether the next open really fails with EMFILE.
  bool full() const { return full_; }

 private:
  static constexpr rlim_t kLimit = 64;

  rlimit saved_{};
  bool lowered_ = false;
  bool full_ = false;
  std::vector<int> fillers_;
};

}  // namespace quorbel::test
