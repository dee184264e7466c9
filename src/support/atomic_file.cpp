#include "support/atomic_file.h"

#include <cerrno>
#include <map>
#include <memory>
#include <system_error>

#include "support/atomic_file_io.h"
#include "support/log.h"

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

// errno values are the generic category's on every platform (on Linux the system
// category is the same; on Windows it holds Win32 codes).
std::string os_error_text(int err) {
  return std::generic_category().message(err) + " (os error " + std::to_string(err) + ")";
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
  return file_io::write_and_replace(tmp, path, bytes, access);
}

FileRead read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  return file_io::read_regular(path, max_bytes);
}

namespace file_io {

// A folder is refused as reading it would be.
FileRead refuse_folder() { return FileRead{FileReadEnd::Refused, {}, os_error_text(EISDIR)}; }

// A FIFO, device or socket under a data file's name, planted or made by mistake:
// reading it could block for ever or never end.
FileRead refuse_not_regular(const std::filesystem::path& path) {
  log::warn(kLogTarget, "data file is not a regular file; passed over", {{"path", path.string()}});
  return FileRead{FileReadEnd::Refused, {}, std::string(kNotRegularFile)};
}

FileRead refuse_too_large(const std::filesystem::path& path, std::size_t max_bytes) {
  log::warn(kLogTarget, "data file too large; passed over",
            {{"path", path.string()}, {"limit", static_cast<unsigned long long>(max_bytes)}});
  return FileRead{FileReadEnd::Refused, {}, "larger than " + std::to_string(max_bytes) + " bytes"};
}

}  // namespace file_io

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
  if (Status moved = file_io::rename(path, target); !moved.ok()) return moved.error();
  return target;
}

std::unique_lock<std::mutex> lock_file(const std::filesystem::path& path) {
  return std::unique_lock<std::mutex>(lock_table().get(path).user);
}

}  // namespace quorbel
