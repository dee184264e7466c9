#include "support/open_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "support/windows/unique_handle.h"

namespace quorbel {
namespace {

// The descriptors are the C runtime's, which UniqueFd and write_all use on Windows;
// binary, so that the bytes go out and come in as written.
int open_wide(const std::filesystem::path& path, int flags, int mode = _S_IREAD | _S_IWRITE) {
  return ::_wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, mode);
}

// The Win32 errors a look can meet, in the errno terms the callers share with Linux.
int errno_of(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    default: return EIO;
  }
}

FileStatus failed(DWORD err) {
  FileStatus status;
  status.error = errno_of(err);
  status.kind = status.error == ENOENT ? FileKind::Missing : FileKind::Failed;
  return status;
}

// Windows counts time in 100 ns steps since 1601; the program in ns since 1970.
std::int64_t unix_ns(LARGE_INTEGER time) {
  constexpr std::int64_t kEpochDifference = 116'444'736'000'000'000;
  return (time.QuadPart - kEpochDifference) * 100;
}

FileStatus status_of_handle(HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) return FileStatus{.kind = FileKind::Other};
  FILE_BASIC_INFO basic{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandle(handle, &info)) {
    return failed(::GetLastError());
  }
  FileStatus status;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    status.kind = FileKind::Other;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    status.kind = FileKind::Folder;
  } else {
    status.kind = FileKind::Regular;
  }
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.changed_ns = unix_ns(basic.ChangeTime);
  status.id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return status;
}

// Opened for its attributes only, sharing everything: a look keeps no writer out.
FileStatus status_by_name(const std::filesystem::path& path, DWORD flags) {
  UniqueHandle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
  if (!file.valid()) return failed(::GetLastError());
  return status_of_handle(file.get());
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

UniqueFd open_for_read(const std::filesystem::path& path) {
  return UniqueFd(open_wide(path, _O_RDONLY));
}

UniqueFd open_for_append(const std::filesystem::path& path) {
  return UniqueFd(open_wide(path, _O_WRONLY | _O_CREAT | _O_APPEND));
}

// The data folders lie in the user's profile, whose rights keep other users out, so
// owner-only needs nothing more here. A link under the name is refused as on Linux.
UniqueFd open_for_overwrite(const std::filesystem::path& path) {
  if (status_of_entry(path).kind == FileKind::Other) {
    errno = ELOOP;
    return UniqueFd();
  }
  return UniqueFd(open_wide(path, _O_WRONLY | _O_CREAT | _O_TRUNC));
}

FileStatus status_of_entry(const std::filesystem::path& path) {
  return status_by_name(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

FileStatus status_of(const std::filesystem::path& path) { return status_by_name(path, 0); }

FileStatus status_of(const UniqueFd& fd) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd.get()));
  if (handle == INVALID_HANDLE_VALUE) return FileStatus{.kind = FileKind::Failed, .error = EBADF};
  return status_of_handle(handle);
}

int sync_data(const UniqueFd& fd) { return ::_commit(fd.get()) == 0 ? 0 : errno; }

int remove_file(const std::filesystem::path& path) {
  if (::DeleteFileW(path.c_str())) return 0;
  return errno_of(::GetLastError());
}

}  // namespace quorbel
