#include "support/atomic_file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "support/unique_fd.h"

namespace quorbel::file_io {

Status write_and_replace(const std::filesystem::path& tmp, const std::filesystem::path& path,
                         std::string_view bytes, FileAccess access) {
  const auto parent = path.parent_path();
  // This process is the temporary file's only writer, so whatever stands under its name
  // is a leftover or planted: a FIFO would block the open, a link would have its target
  // emptied. The file is made afresh.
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

FileRead read_regular(const std::filesystem::path& path, std::size_t max_bytes) {
  auto failed = [](int err) { return FileRead{FileReadEnd::Failed, {}, os_error_text(err)}; };
  // Looked at before the open, so a device is not even opened; the open itself never
  // waits (a FIFO without a writer), and what was opened is checked again.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return FileRead{};
    return failed(errno);
  }
  if (S_ISDIR(st.st_mode)) return refuse_folder();
  if (!S_ISREG(st.st_mode)) return refuse_not_regular(path);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return FileRead{};
    return failed(errno);
  }
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return refuse_not_regular(path);
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return refuse_too_large(path, max_bytes);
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
    if (out.bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
      return refuse_too_large(path, max_bytes);
    }
    out.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Status rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return error(os_error_text(errno));
  return ok_status();
}

}  // namespace quorbel::file_io
