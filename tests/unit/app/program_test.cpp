// Runs the program itself on the in-process fakes (program_on_fakes), as a child process
// with its own folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_env/test_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // exit status; -1 when killed
  std::string out;
  std::string err;
};

class Child {
 public:
  // Starts the program with `args`; `env` entries "NAME=value" replace those of this
  // process, "NAME" alone removes one.
  Child(std::vector<std::string> args, std::vector<std::string> env) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      std::string kv(*e);
      bool replaced = false;
      for (const auto& o : env) {
        auto name = o.substr(0, o.find('='));
        if (kv.rfind(name + "=", 0) == 0) replaced = true;
      }
      if (!replaced) envs.push_back(kv);
    }
    for (const auto& o : env) {
      if (o.find('=') != std::string::npos) envs.push_back(o);
    }
    args.insert(args.begin(), QUORBEL_PROGRAM);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    EXPECT_EQ(posix_spawn(&pid_, QUORBEL_PROGRAM, &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  // Reads standard output until `needle` has appeared (blocking reads, no polling).
  bool wait_for_output(const std::string& needle) {
    while (out_text_.find(needle) == std::string::npos) {
      if (!read_some()) return false;
    }
    return true;
  }

  void signal(int sig) { ::kill(pid_, sig); }

  Outcome finish() {
    while (read_some()) {
    }
    Outcome o;
    o.out = out_text_;
    o.err = err_text_;
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return o;
  }

 private:
  // Waits until either output has something and takes it; both are read so that a child
  // writing much to one never blocks on the other. False once both have ended.
  bool read_some() {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0 && err_ < 0) return false;
    if (::poll(fds, 2, -1) < 0) return errno == EINTR;
    int* ends[2] = {&out_, &err_};
    std::string* texts[2] = {&out_text_, &err_text_};
    for (int i = 0; i < 2; ++i) {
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

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string out_text_, err_text_;
};

std::string utc_today() {
  auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = quorbel::test::fresh_test_folder("program_");
    fs::create_directories(roaming());
    fs::create_directories(local());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path roaming() const { return root_ / "roaming"; }
  fs::path local() const { return root_ / "local"; }
  std::vector<std::string> env(std::vector<std::string> extra = {}) const {
    std::vector<std::string> e{"APPDATA=" + roaming().string(), "LOCALAPPDATA=" + local().string(),
                               "MERLISK_LOG"};
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
  }
  fs::path log_file() const {
    // The date is taken after the run; a run across UTC midnight would name the next day.
    return roaming() / "com.merlisk.app" / "logs" / ("merlisk.log." + utc_today());
  }
  fs::path root_;
};

TEST_F(Program, StartsLogsAndExitsZeroAfterQuit) {
  Child child({"--exit-when-running"}, env());
  Outcome o = child.finish();
  ASSERT_EQ(o.status, 0) << o.err;

  const std::string file = read_file(log_file());
  ASSERT_FALSE(file.empty());
  const std::string line = first_line(file);
  // "2026-12-16T09:10:10.123456Z  INFO merlisk: Merlisk starting version="0.1.93""
  ASSERT_GT(line.size(), 28u);
  EXPECT_EQ(line[4], '-');
  EXPECT_EQ(line[10], 'T');
  EXPECT_EQ(line[26], 'Z');
  EXPECT_EQ(line.substr(27), "  INFO merlisk: Merlisk starting version=\"0.1.93\"");
  EXPECT_EQ(first_line(o.out), line);
  EXPECT_EQ(file.find('\x1b'), std::string::npos);
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
  EXPECT_NE(file.find("WEBVIEW2_USER_DATA_FOLDER = " +
                      (local() / "com.merlisk.app" / "EBWebView-0.1.93").string()),
            std::string::npos);
}

TEST_F(Program, SweepsOldProfilesAtStart) {
  auto folder = local() / "com.merlisk.app";
  for (const char* d :
       {"EBWebView", "EBWebView-0.1.92", "EBWebView-0.1.93", "EBWebViewX", "ebwebview"})
    fs::create_directories(folder / d);
  std::ofstream(folder / "EBWebView-old") << "file";
  Child child({"--exit-when-running"}, env());
  ASSERT_EQ(child.finish().status, 0);
  EXPECT_FALSE(fs::exists(folder / "EBWebView"));
  EXPECT_FALSE(fs::exists(folder / "EBWebView-0.1.92"));
  for (const char* kept : {"EBWebView-0.1.93", "EBWebViewX", "ebwebview", "EBWebView-old"}) {
    EXPECT_TRUE(fs::exists(folder / kept)) << kept;
  }
}

TEST_F(Program, TerminationSignalsEndItCleanlyWithTheLogFlushed) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    fs::remove_all(roaming());
    Child child({}, env());
    ASSERT_TRUE(child.wait_for_output("Merlisk starting"));
    child.signal(sig);
    Outcome o = child.finish();
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string file = read_file(log_file());
    EXPECT_NE(file.find("INFO merlisk: termination signal received signal=" + std::to_string(sig)),
              std::string::npos)
        << file;
    EXPECT_EQ(first_line(file).substr(27), "  INFO merlisk: Merlisk starting version=\"0.1.93\"");
  }
}

TEST_F(Program, FilterFromTheEnvironment) {
  struct Case {
    const char* filter;
    bool starting_line_written;
  };
  const Case cases[] = {{"merlisk=warn", false}, {"merlisk=info", true}, {"not a filter!", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    fs::remove_all(roaming());
    Child child({"--exit-when-running"}, env({std::string("MERLISK_LOG=") + c.filter}));
    Outcome o = child.finish();
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.out.find("Merlisk starting") != std::string::npos, c.starting_line_written);
  }
}

}  // namespace
