// Catches files opened on one watched thread: this test binary puts its own open, openat,
// fopen and opendir (and their 64-bit names) in front of the C library's, records the
// path when the caller is the watched thread, and hands every call on unchanged.
//
// Threads: watch()/stop()/opened() from any thread; the hooks from every thread.
#pragma once

#include <string>
#include <thread>
#include <vector>

namespace quorbel::test {

// Starts recording the files that `thread` opens, from an empty record.
void watch_file_opens(std::thread::id thread);
// Stops recording and gives what was recorded.
std::vector<std::string> stop_watching_file_opens();

}  // namespace quorbel::test
