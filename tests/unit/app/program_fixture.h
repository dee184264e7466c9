// The program on the fakes in a folder of its own: its data folders, its log file and
// the texts it leaves.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_child.h"
#include "test_env/test_folder.h"

namespace quorbel::test {

// Today in UTC, as the log file names it.
inline std::string utc_today() {
  auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  os::utc_reading(t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fresh_test_folder("program_");
    std::filesystem::create_directories(roaming());
    std::filesystem::create_directories(local());
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path roaming() const { return root_ / "roaming"; }
  std::filesystem::path local() const { return root_ / "local"; }
  std::vector<std::string> env(std::vector<std::string> extra = {}) const {
    std::vector<std::string> e{"APPDATA=" + roaming().string(), "LOCALAPPDATA=" + local().string(),
                               "MERLISK_LOG"};
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
  }
  std::filesystem::path log_file() const {
    // The date is taken after the run; a run across UTC midnight would name the next day.
    return roaming() / "com.merlisk.app" / "logs" / ("merlisk.log." + utc_today());
  }
  std::filesystem::path root_;
};

}  // namespace quorbel::test
