// A file descriptor closed when its owner goes: the one owner of raw descriptors in the
// program's own POSIX code (data files, journals, logs, the loopback servers), and the
// one loop that writes a whole buffer to a descriptor.
//
// Threads: a plain value; one owner at a time. write_all is as thread-safe as write(2).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <string_view>
#include <utility>

namespace quorbel {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it: -1 is left behind.
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(release());
  }
  // Closes now and gives 0, or the errno of a close that failed (the descriptor is gone
  // either way). For a file just written, whose close may be the first to report that
  // the data did not reach it.
  int close();

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, going on after a short or interrupted write. Gives 0, or
// the errno of the write that failed (EIO for one that wrote nothing); `written`, when
// given, says how many bytes went out.
int write_all(int fd, std::string_view bytes, std::size_t* written = nullptr);

}  // namespace quorbel
