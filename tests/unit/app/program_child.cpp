/*
 * Starts a program with posix_spawn, its standard output and error led into two pipes, and gathers
 * what it writes. Child passes its calls on to Running, which holds the process id, the read ends
 * and the text so far. Both wait_for_output and finish draw on read_some, so text read by the
 * first is still in the Outcome of the second. finish reaps the process and clears the id, which
 * tells the destructor that there is nothing left to kill.
 */
#include "program_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace quorbel::test {

const char* const kConsoleLineEnd = "\n";

struct Child::Running {
  Running(const std::string& program, std::vector<std::string> args, std::vector<std::string> env) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      std::string kv(*e);
      bool replaced = false;
      // Without an '=' the whole entry is the name, so "A=1" and "A" both drop the parent's
      // "A=..."; "AB=2" stays, since the '=' is part of the compared prefix.
      for (const auto& o : env) {
        auto name = o.substr(0, o.find('='));
        if (kv.rfind(name + "=", 0) == 0) replaced = true;
      }
      if (!replaced) envs.push_back(kv);
    }
    for (const auto& o : env) {
      if (o.find('=') != std::string::npos) envs.push_back(o);
    }
    args.insert(args.begin(), program);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    // Close-on-exec keeps these descriptors out of the child, which is left with the copies at 1
    // and 2.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    // The parent's write ends close next: while one is open, the reads would never see the end.
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    out_fd = out[0];
    err_fd = err[0];
  }
  ~Running() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out_fd >= 0) ::close(out_fd);
    if (err_fd >= 0) ::close(err_fd);
  }

  // Waits until either output has something and takes it; both are read so that a child
  // writing much to one never blocks on the other. False once both have ended.
  bool read_some() {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    if (out_fd < 0 && err_fd < 0) return false;
    if (::poll(fds, 2, -1) < 0) return errno == EINTR;
    int* ends[2] = {&out_fd, &err_fd};
    std::string* texts[2] = {&out_text, &err_text};
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data sets revents too, so the read below returns 0 and closes that end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        texts[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(*ends[i]);
        *ends[i] = -1;
      }
    }
    return true;
  }

  pid_t pid = -1;
  int out_fd = -1, err_fd = -1;
  std::string out_text, err_text;
};

Child::Child(std::vector<std::string> args, std::vector<std::string> env)
    : Child(QUORBEL_PROGRAM, std::move(args), std::move(env)) {}

Child::Child(const std::string& program, std::vector<std::string> args,
             std::vector<std::string> env)
    : running_(std::make_unique<Running>(program, std::move(args), std::move(env))) {}

Child::~Child() = default;

// Blocking reads, no polling.
bool Child::wait_for_output(const std::string& needle) {
  while (running_->out_text.find(needle) == std::string::npos) {
    if (!running_->read_some()) return false;
  }
  return true;
}

std::int64_t Child::id() const { return running_->pid; }

Outcome Child::finish() {
  while (running_->read_some()) {
  }
  Outcome o;
  o.out = running_->out_text;
  o.err = running_->err_text;
  int st = 0;
  ::waitpid(running_->pid, &st, 0);
  // Once reaped, the id may pass to another process, which the destructor must not signal.
  running_->pid = -1;
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return o;
}

}  // namespace quorbel::test
