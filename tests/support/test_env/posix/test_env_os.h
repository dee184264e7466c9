// The system calls the test helpers make, on POSIX (windows/test_env_os.h is the other
// side; CMake puts one of the two folders on the include path).
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <ctime>
#include <string>

namespace quorbel::test::os {

// Whether a variable can hold the empty text.
inline constexpr bool kEnvKeepsEmptyValues = true;

// Sets an environment variable, or removes it for a null value.
inline void set_env(const char* name, const char* value) {
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

// mkdtemp: replaces the trailing "XXXXXX" of `pattern` and makes that folder, private to
// the user; null when none could be made.
inline char* make_unique_folder(char* pattern) { return ::mkdtemp(pattern); }

// A pipe whose read end never blocks: ends[0] reads, ends[1] writes. False on failure.
inline bool make_pipe(int ends[2]) { return ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0; }

// Reads what the pipe holds now, at most `size` bytes: 0 when it holds nothing.
inline std::ptrdiff_t read_available(int fd, char* buffer, std::size_t size) {
  return ::read(fd, buffer, size);
}

inline void close_fd(int fd) { ::close(fd); }

// The program's texts for a name already taken (a folder where a file is to be made) and
// for a folder where a file is to be removed.
inline std::string name_taken_text() { return "File exists (os error 17)"; }
inline std::string folder_not_removed_text() { return "Is a directory (os error 21)"; }

// The UTC calendar reading of an instant, from the C library.
inline bool utc_reading(std::time_t t, std::tm* out) { return ::gmtime_r(&t, out) != nullptr; }

// The calling thread's name as the system keeps it.
inline std::string name_of_this_thread() {
  char name[64] = "";
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return "<no name>";
  return name;
}

}  // namespace quorbel::test::os
