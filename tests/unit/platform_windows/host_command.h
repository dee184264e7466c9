// Commands of the host (the Linux machine Wine runs on) for the Windows tests in a test
// session: its shell started through Wine, and tones made by sox and played by paplay
// into the session's sinks.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/windows/wide_text.h"
#include "test_env/wait_until.h"

namespace quorbel::test {

// The session's folder as the host sees it (for its commands) and as Windows does.
inline std::string session_dir() {
  const char* dir = std::getenv("QUORBEL_SESSION_DIR");
  return dir ? dir : "/tmp";
}
inline std::string windows_path(const std::string& host_path) { return "Z:" + host_path; }

inline std::string host_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs a shell command of the host and gives its output. Wine starts a Unix program but
// neither waits for it nor gives its status, so the command writes its status to a file
// once it is done, and the test waits for that file.
struct HostRun {
  int status = -1;
  std::string output;
};
inline HostRun host(const std::string& command) {
  static int runs = 0;
  const std::string base = session_dir() + "/host-" + std::to_string(runs++);
  const std::string script = "(" + command + ") >'" + base + ".out' 2>&1; echo $? >'" + base +
                             ".tmp' && mv '" + base + ".tmp' '" + base + ".status'";
  std::wstring line = L"Z:\\bin\\sh -c \"" + platform::windows_desktop::to_wide(script) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  HostRun run;
  if (!::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi)) {
    ADD_FAILURE() << "the host's shell did not start: " << ::GetLastError();
    return run;
  }
  // Wine gives a Unix program no handles: what it leaves in their place is not closed.
  const std::string status_file = windows_path(base + ".status");
  EXPECT_TRUE(wait_until([&] { return !host_file_text(status_file).empty(); },
                         "the host command to end: " + command, std::chrono::seconds(30)));
  run.status = std::atoi(host_file_text(status_file).c_str());
  run.output = host_file_text(windows_path(base + ".out"));
  return run;
}

// A steady sine tone made by sox, as the host's path of a WAV file.
inline std::string tone_wav(int hz, double seconds) {
  const std::string path = session_dir() + "/tone-" + std::to_string(hz) + ".wav";
  std::ostringstream cmd;
  cmd << "sox -n -r 44100 -c 1 -b 16 '" << path << "' synth " << seconds << " sine " << hz
      << " vol 0.5";
  EXPECT_EQ(host(cmd.str()).status, 0);
  return path;
}

inline void play(const std::string& sink, const std::string& wav) {
  ASSERT_EQ(host("paplay --device=" + sink + " '" + wav + "'").status, 0);
}

}  // namespace quorbel::test
