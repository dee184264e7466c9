// Linked into every GoogleTest binary: with QUORBEL_TEST_LOG_DIR set (CTest sets it), each
// test's log events, at every level whatever the filter, are appended to
// "<dir>/<pid>.log" when the test ends, for the suite-wide check that no secret is ever
// logged (tests/log_secrets). One capture per test keeps memory bounded in long binaries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "log_capture/log_capture.h"

namespace {

class LogRecorder : public ::testing::EmptyTestEventListener {
 public:
  explicit LogRecorder(std::filesystem::path file) : file_(std::move(file)) {}

  void OnTestStart(const ::testing::TestInfo&) override {
    capture_ = std::make_unique<quorbel::test::LogCapture>();
  }

  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (!capture_) return;
    const std::vector<std::string> lines = capture_->lines();
    capture_.reset();
    if (lines.empty()) return;
    std::ofstream out(file_, std::ios::app | std::ios::binary);
    out << "# " << info.test_suite_name() << "." << info.name() << "\n";
    for (const std::string& line : lines) out << line << "\n";
  }

 private:
  std::filesystem::path file_;
  std::unique_ptr<quorbel::test::LogCapture> capture_;
};

const bool installed = [] {
  const char* dir = std::getenv("QUORBEL_TEST_LOG_DIR");
  if (dir == nullptr || *dir == '\0') return false;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  ::testing::UnitTest::GetInstance()->listeners().Append(
      new LogRecorder(std::filesystem::path(dir) / (std::to_string(::getpid()) + ".log")));
  return true;
}();

}  // namespace
