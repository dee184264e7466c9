// A Win32 handle closed when its owner goes: the Windows counterpart of UniqueFd for the
// implementation files of support/windows/. Win32 marks a failed open either way: NULL
// (events, threads) or INVALID_HANDLE_VALUE (files); both count as no handle.
//
// Threads: a plain value; one owner at a time.
#pragma once

#include <windows.h>

#include <utility>

namespace quorbel {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  // Gives the handle up without closing it.
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void reset() {
    if (valid()) ::CloseHandle(release());
  }
  // Closes now and gives 0, or the Win32 error of a close that failed (the handle is gone
  // either way). For a file just written, whose close may report that the data did not
  // reach it.
  DWORD close() {
    if (!valid()) return 0;
    return ::CloseHandle(release()) ? 0 : ::GetLastError();
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace quorbel
