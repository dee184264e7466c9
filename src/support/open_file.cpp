/*
 * Puts open(2), stat(2) and their relatives behind UniqueFd, FileStatus and plain error numbers.
 * The three status calls differ only in how they look; from_stat() turns each result into a
 * FileStatus and must run straight after the look, while errno still belongs to it.
 */
#include "support/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorbel {
namespace {

FileStatus from_stat(int result, const struct stat& st) {
  FileStatus status;
  if (result != 0) {
    const int err = errno;
    // ENOTDIR counts as missing too: with a regular file "a", nothing can stand under "a/b".
    status.kind = err == ENOENT || err == ENOTDIR ? FileKind::Missing : FileKind::Failed;
    status.error = err;
    return status;
  }
  status.kind = S_ISREG(st.st_mode)   ? FileKind::Regular
                : S_ISDIR(st.st_mode) ? FileKind::Folder
                                      : FileKind::Other;
  status.size = static_cast<std::uint64_t>(st.st_size);
  // The change time also moves when the mode or owner changes. 2 s and 5 ns give 2'000'000'005.
  status.changed_ns =
      static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  status.id = static_cast<std::uint64_t>(st.st_ino);
  return status;
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(utf8); }

UniqueFd open_for_read(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO here waits for a writer.
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

UniqueFd open_for_append(const std::filesystem::path& path) {
  return UniqueFd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644));
}

UniqueFd open_for_overwrite(const std::filesystem::path& path) {
  // O_NOFOLLOW looks at the last part of the path only; links among its folders are followed. The
  // mode 0600 applies to a file created here, while an existing one is emptied and keeps its mode.
  return UniqueFd(::open(path.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600));
}

FileStatus status_of_entry(const std::filesystem::path& path) {
  struct stat st {};
  const int result = ::lstat(path.c_str(), &st);
  return from_stat(result, st);
}

FileStatus status_of(const std::filesystem::path& path) {
  struct stat st {};
  const int result = ::stat(path.c_str(), &st);
  return from_stat(result, st);
}

FileStatus status_of(const UniqueFd& fd) {
  struct stat st {};
  const int result = ::fstat(fd.get(), &st);
  return from_stat(result, st);
}

int sync_data(const UniqueFd& fd) { return ::fdatasync(fd.get()) == 0 ? 0 : errno; }

int remove_file(const std::filesystem::path& path) {
  // unlink() removes a symbolic link itself and leaves its target.
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace quorbel
