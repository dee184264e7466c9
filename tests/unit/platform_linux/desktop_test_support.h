// What the tests of the real Linux layer share: running the session's tools, and a child
// process spoken to in lines (the typing target window). Every wait has a limit, scaled by
// the tests' time scale.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "test_env/deadline.h"

extern char** environ;

namespace quorbel::testing {

using namespace std::chrono_literals;

// Runs a shell command of the test (fixed text, no outside input); its exit status.
inline int run(const std::string& command) {
  int st = std::system(command.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The standard output of a shell command of the test.
inline std::string output_of(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// A child process whose stdin and stdout are pipes of lines.
class LineChild {
 public:
  explicit LineChild(std::vector<std::string> argv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  LineChild(const LineChild&) = delete;
  LineChild& operator=(const LineChild&) = delete;
  ~LineChild() { end(); }

  bool running() const { return pid_ > 0; }

  void write_line(const std::string& line) {
    std::string l = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(to_, l.data(), l.size());
  }

  // The next line, none when none came within the (scaled) limit or the child closed its
  // output.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + test::deadline(limit);
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char tmp[4096];
      ssize_t n = ::read(from_, tmp, sizeof tmp);
      if (n <= 0) return std::nullopt;
      buf_.append(tmp, static_cast<std::size_t>(n));
    }
  }

  // Closes its input and waits for it to end (killing it after a limit).
  void end() {
    if (pid_ <= 0) return;
    if (to_ >= 0) close(to_);
    to_ = -1;
    const auto until = std::chrono::steady_clock::now() + test::deadline(5s);
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(10000);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (from_ >= 0) close(from_);
    from_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buf_;
};

// The test window with a focused multi-line entry (typing_target.c).
class TypingTarget {
 public:
  // Each window gets a title of its own, so activation never finds an older one.
  explicit TypingTarget(const std::string& title = "")
      : title_(title.empty() ? next_title() : title), child_({QUORBEL_TYPING_TARGET, title_}) {}

  // True once the entry has the keyboard focus. The window manager may keep a new window
  // from taking the focus right after other input; then a pager's request activates it.
  bool wait_ready() {
    auto line = child_.read_line(1s);
    if (!line) {
      run("xdotool search --sync --limit 1 --name '^" + title_ + "$' windowactivate");
      line = child_.read_line(15s);
    }
    return line && *line == "ready";
  }

  std::string text() {
    child_.write_line("text");
    auto line = child_.read_line();
    if (!line || line->rfind("text ", 0) != 0) return "<no answer>";
    std::string hex = line->substr(5), out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
  }

  void clear() {
    child_.write_line("clear");
    (void)child_.read_line();
  }

  // Returns once the window has begun to read nothing for `ms`: the keys sent meanwhile
  // wait unread in its queue.
  bool stall(int ms) {
    child_.write_line("stall " + std::to_string(ms));
    return child_.read_line() == std::optional<std::string>("stalling");
  }

  // The entry's text once it equals `expected`, else what it held when the (scaled) limit
  // passed.
  std::string wait_for_text(const std::string& expected, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + test::deadline(limit);
    std::string now = text();
    while (now != expected && std::chrono::steady_clock::now() < until) {
      usleep(20000);
      now = text();
    }
    return now;
  }

  void close() { child_.end(); }

 private:
  static std::string next_title() {
    static int n = 0;
    return "Typing target " + std::to_string(++n);
  }

  std::string title_;
  LineChild child_;
};

}  // namespace quorbel::testing
