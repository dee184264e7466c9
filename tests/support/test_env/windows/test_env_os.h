// The system calls the test helpers make, on Windows (posix/test_env_os.h is the other
// side; CMake puts one of the two folders on the include path).
#pragma once

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <system_error>

namespace quorbel::test::os {

// Whether a variable can hold the empty text (setting one to "" removes it).
inline constexpr bool kEnvKeepsEmptyValues = false;

// Sets an environment variable of the C runtime (which std::getenv reads), or removes it
// for a null value.
inline void set_env(const char* name, const char* value) { ::_putenv_s(name, value ? value : ""); }

// As mkdtemp: replaces the trailing "XXXXXX" of `pattern` and makes that folder; null when
// none could be made. A name that exists is passed over, so the folder is this run's.
inline char* make_unique_folder(char* pattern) {
  const std::size_t n = std::strlen(pattern);
  if (n < 6 || std::strcmp(pattern + n - 6, "XXXXXX") != 0) return nullptr;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = n - 6; i < n; ++i) pattern[i] = kLetters[pick() % (sizeof kLetters - 1)];
    if (::_mkdir(pattern) == 0) return pattern;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

// A pipe of C runtime descriptors: ends[0] reads, ends[1] writes. False on failure.
inline bool make_pipe(int ends[2]) { return ::_pipe(ends, 1 << 20, _O_BINARY | _O_NOINHERIT) == 0; }

// Reads what the pipe holds now, at most `size` bytes: 0 when it holds nothing (a read
// of an empty pipe would wait on Windows).
inline std::ptrdiff_t read_available(int fd, char* buffer, std::size_t size) {
  DWORD available = 0;
  const auto pipe = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return 0;
  return ::_read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, available)));
}

inline void close_fd(int fd) { ::_close(fd); }

// The program's texts for a name already taken (a folder where a file is to be made: the
// system's own words) and for a folder where a file is to be removed (Windows refuses
// access, which the C runtime's errno has as EACCES).
inline std::string name_taken_text() {
  return std::system_category().message(ERROR_FILE_EXISTS) + " (os error 80)";
}
inline std::string folder_not_removed_text() { return "Permission denied (os error 13)"; }

// The UTC calendar reading of an instant, from Windows' own calendar (1601 to 30827; the
// C runtime's stops at 1970).
inline bool utc_reading(std::time_t t, std::tm* out) {
  const ULONGLONG ticks = static_cast<ULONGLONG>(t + 11'644'473'600LL) * 10'000'000ULL;
  const FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME st{};
  if (t < -11'644'473'600LL || !::FileTimeToSystemTime(&ft, &st)) return false;
  *out = std::tm{};
  out->tm_year = st.wYear - 1900;
  out->tm_mon = st.wMonth - 1;
  out->tm_mday = st.wDay;
  out->tm_hour = st.wHour;
  out->tm_min = st.wMinute;
  out->tm_sec = st.wSecond;
  out->tm_wday = st.wDayOfWeek;
  return true;
}

// The calling thread's description as Windows keeps it (ASCII names only).
inline std::string name_of_this_thread() {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR wide = nullptr;
  if (get == nullptr || FAILED(get(::GetCurrentThread(), &wide))) return "<no name>";
  std::string name;
  for (PWSTR p = wide; *p != 0; ++p) name += static_cast<char>(*p);
  ::LocalFree(wide);
  return name;
}

}  // namespace quorbel::test::os
