#include "support/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <system_error>

#include "support/unique_fd.h"

namespace quorbel {
namespace {

struct PathLocks {
  std::mutex user;   // lock_file
  std::mutex write;  // the "<name>.tmp" of one path has one writer at a time
};

// The one process-wide table: a path's locks live as long as the process.
class LockTable {
 public:
  PathLocks& get(const std::filesystem::path& path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    const std::string key = (ec ? path : abs).lexically_normal().string();
    std::lock_guard<std::mutex> g(mutex_);
    auto& slot = locks_[key];  // guarded by mutex_
    if (!slot) slot = std::make_unique<PathLocks>();
    return *slot;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<PathLocks>> locks_;  // guarded by mutex_
};

LockTable& lock_table() {
  static LockTable table;
  return table;
}

Error fs_error(const std::error_code& ec) {
  return error(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
}

}  // namespace

std::string os_error_text(int err) {
  return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  const auto parent = path.parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return fs_error(ec);
  }
  auto& locks = lock_table().get(path);
  std::lock_guard<std::mutex> g(locks.write);

  std::filesystem::path tmp = path;
  tmp += ".tmp";
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return error(os_error_text(errno));
  auto fail = [&](int err) -> Status {
    ::close(fd.release());
    ::unlink(tmp.c_str());
    return error(os_error_text(err));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (::close(fd.release()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return error(os_error_text(err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return error(os_error_text(err));
  }
  // The rename itself reaches the disk with the folder's entry.
  UniqueFd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return ok_status();
}

Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return error(os_error_text(errno));
  }
  std::string content;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
    content.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return error(os_error_text(errno));
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(content));
}

Result<std::filesystem::path> move_aside_corrupt(const std::filesystem::path& path,
                                                 std::uint64_t unix_ms) {
  std::filesystem::path target = path;
  target += ".corrupt-" + std::to_string(unix_ms);
  if (::rename(path.c_str(), target.c_str()) != 0) return error(os_error_text(errno));
  return target;
}

std::unique_lock<std::mutex> lock_file(const std::filesystem::path& path) {
  return std::unique_lock<std::mutex>(lock_table().get(path).user);
}

}  // namespace quorbel
