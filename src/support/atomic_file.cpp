#include "support/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <system_error>

#include "support/log.h"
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

constexpr std::string_view kLogTarget = "merlisk";

Error fs_error(const std::error_code& ec) {
  return error(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
}

}  // namespace

std::string os_error_text(int err) {
  return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                         FileAccess access) {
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
  // This process is the temporary file's only writer (the lock above), so whatever stands
  // under its name is a leftover or planted: a FIFO would block the open, a link would
  // have its target emptied. The file is made afresh.
  ::unlink(tmp.c_str());
  const bool owner_only = access == FileAccess::OwnerOnly;
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     owner_only ? 0600 : 0644));
  if (!fd.valid()) return error(os_error_text(errno));
  // Until the rename, a failure leaves no temporary file behind.
  auto fail = [&](int err) -> Status {
    fd.reset();
    ::unlink(tmp.c_str());
    return error(os_error_text(err));
  };
  // The file-creation mask may take away more than others' rights; a secret is still
  // the owner's to read and write.
  if (owner_only && ::fchmod(fd.get(), 0600) != 0) return fail(errno);
  if (int err = write_all(fd.get(), bytes); err != 0) return fail(err);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (int err = fd.close(); err != 0) return fail(err);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  // The rename itself reaches the disk with the folder's entry.
  UniqueFd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return ok_status();
}

FileRead read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto failed = [](int err) { return FileRead{FileReadEnd::Failed, {}, os_error_text(err)}; };
  auto refused = [](std::string why) { return FileRead{FileReadEnd::Refused, {}, std::move(why)}; };
  // A FIFO, device or socket under a data file's name, planted or made by mistake:
  // reading it could block for ever or never end.
  auto not_regular = [&] {
    log::warn(kLogTarget, "data file is not a regular file; passed over", {{"path", path.string()}});
    return refused(std::string(kNotRegularFile));
  };
  auto too_large = [&] {
    log::warn(kLogTarget, "data file too large; passed over",
              {{"path", path.string()}, {"limit", static_cast<unsigned long long>(max_bytes)}});
    return refused("larger than " + std::to_string(max_bytes) + " bytes");
  };
  // Looked at before the open, so a device is not even opened; the open itself never
  // waits (a FIFO without a writer), and what was opened is checked again.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return FileRead{};
    return failed(errno);
  }
  // A folder is refused as reading it would be; anything else that is no regular file alike.
  if (S_ISDIR(st.st_mode)) return refused(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return not_regular();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return FileRead{};
    return failed(errno);
  }
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return not_regular();
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
  FileRead out{FileReadEnd::Read, {}, {}};
  out.bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (out.bytes.size() + static_cast<std::size_t>(n) > max_bytes) return too_large();
    out.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path,
                                                       std::size_t max_bytes) {
  FileRead read = read_file(path, max_bytes);
  if (read.end == FileReadEnd::Missing) return std::optional<std::string>();
  if (read.end != FileReadEnd::Read) return error(std::move(read.error));
  return std::optional<std::string>(std::move(read.bytes));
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
