#include "support/unique_fd.h"

#include <cerrno>

namespace quorbel {

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  // Linux frees the descriptor even when close fails, so it is never closed twice.
  return ::close(release()) == 0 ? 0 : errno;
}

int write_all(int fd, std::string_view bytes, std::size_t* written) {
  std::size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (written != nullptr) *written = done;
  return err;
}

}  // namespace quorbel
