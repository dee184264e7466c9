#include "support/atomic_file_io.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "support/windows/unique_handle.h"
#include "support/windows/win32_error.h"

namespace quorbel::file_io {
namespace {

bool is_missing(DWORD err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

// WriteFile takes a 32-bit count; larger buffers go in pieces.
DWORD write_whole(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), piece, &written, nullptr)) return ::GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return 0;
}

// Replaces `to` by `from`, write-through: the rename is on the disk when the call returns,
// as the folder's entry is after an fsync on POSIX. A reader that has the old file open
// (every reader here shares delete) can still make Windows refuse the replace for the
// moment it holds it, which POSIX never does; such a refusal is tried again for a bounded
// while before it counts. 0 or the Win32 error.
DWORD replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  constexpr int kAttempts = 40;  // about a second in all
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return 0;
    }
    const DWORD err = ::GetLastError();
    if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || attempt == kAttempts) {
      return err;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt, 50)));
  }
}

}  // namespace

// The data folders lie in the user's profile, whose rights already keep other users out,
// so an owner-only file needs nothing more here.
Status write_and_replace(const std::filesystem::path& tmp, const std::filesystem::path& path,
                         std::string_view bytes, FileAccess /*access*/) {
  // This process is the temporary file's only writer, so whatever stands under its name
  // is a leftover or planted; a link is removed, not followed. The file is made afresh.
  ::DeleteFileW(tmp.c_str());
  UniqueHandle file(::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return error(last_win32_error_text());
  // Until the rename, a failure leaves no temporary file behind.
  auto fail = [&](DWORD err) -> Status {
    file.reset();
    ::DeleteFileW(tmp.c_str());
    return error(win32_error_text(err));
  };
  if (DWORD err = write_whole(file.get(), bytes); err != 0) return fail(err);
  if (!::FlushFileBuffers(file.get())) return fail(::GetLastError());
  if (DWORD err = file.close(); err != 0) return fail(err);
  if (DWORD err = replace_file(tmp, path); err != 0) return fail(err);
  return ok_status();
}

FileRead read_regular(const std::filesystem::path& path, std::size_t max_bytes) {
  auto failed = [](DWORD err) { return FileRead{FileReadEnd::Failed, {}, win32_error_text(err)}; };
  // Looked at before the open, so a folder or device is not even opened.
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) {
    const DWORD err = ::GetLastError();
    if (is_missing(err)) return FileRead{};
    return failed(err);
  }
  if (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return refuse_folder();
  // Every kind of sharing: a reader never keeps a writer from replacing the file, nor
  // from renaming it aside.
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    const DWORD err = ::GetLastError();
    if (is_missing(err)) return FileRead{};
    return failed(err);
  }
  // A pipe or a console under a data file's name is no file on a disk.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return refuse_not_regular(path);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return failed(::GetLastError());
  if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes)
    return refuse_too_large(path, max_bytes);
  FileRead out{FileReadEnd::Read, {}, {}};
  out.bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return failed(::GetLastError());
    if (n == 0) break;
    // The file may grow while it is read.
    if (out.bytes.size() + n > max_bytes) return refuse_too_large(path, max_bytes);
    out.bytes.append(buf, n);
  }
  return out;
}

Status rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (DWORD err = replace_file(from, to); err != 0) return error(win32_error_text(err));
  return ok_status();
}

}  // namespace quorbel::file_io
