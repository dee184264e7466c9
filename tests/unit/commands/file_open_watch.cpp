/*
 * Defines the C library's opening functions in the test executable itself, where the dynamic
 * linker finds them first. Each hook notes the path, then forwards to the next definition found
 * through dlsym. The hooks compare the calling thread with one atomic id, and only a match takes
 * the mutex and appends to the shared list. Starting clears the list before it sets the id, and
 * stopping resets the id before it copies the list.
 */
#include "file_open_watch.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace quorbel::test {
namespace {

// A default-constructed id belongs to no running thread, so it doubles as the off state.
std::atomic<std::thread::id> watched{};
std::mutex mu;
std::vector<std::string> opened;  // guarded by mu

void note(const char* path) {
  if (watched.load() == std::thread::id() || std::this_thread::get_id() != watched.load()) return;
  std::lock_guard lock(mu);
  opened.emplace_back(path != nullptr ? path : "(null)");
}

template <class F>
F next(const char* name) {
  // RTLD_NEXT searches the objects after this one. An ordinary lookup would find the hook again,
  // and it would call itself without end.
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

mode_t mode_of(int flags, va_list args) {
  // With none of these bits set, the argument list is left unread and 0 goes on as the mode.
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

void watch_file_opens(std::thread::id thread) {
  {
    std::lock_guard lock(mu);
    opened.clear();
  }
  watched = thread;
}

std::vector<std::string> stop_watching_file_opens() {
  watched = std::thread::id();
  std::lock_guard lock(mu);
  return opened;
}

}  // namespace quorbel::test

using quorbel::test::next;
using quorbel::test::note;

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = quorbel::test::mode_of(flags, args);
  va_end(args);
  // Noted before the real call, so a path that then fails to open is recorded too.
  note(path);
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = quorbel::test::mode_of(flags, args);
  va_end(args);
  note(path);
  static const auto real = next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = quorbel::test::mode_of(flags, args);
  va_end(args);
  note(path);
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
  return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = quorbel::test::mode_of(flags, args);
  va_end(args);
  note(path);
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
  return real(dir, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
  note(path);
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  note(path);
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
  return real(path, mode);
}

DIR* opendir(const char* path) {
  note(path);
  static const auto real = next<DIR* (*)(const char*)>("opendir");
  return real(path);
}

}  // extern "C"
