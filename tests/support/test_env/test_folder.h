// A folder of the running test's own under the test temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace quorbel::test {

// "<temporary folder>/<prefix><suite>_<test>", emptied and created afresh, so a test never
// sees what an earlier run left behind. The caller removes it when done.
inline std::filesystem::path fresh_test_folder(const std::string& prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                 (prefix + info->test_suite_name() + "_" + info->name());
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace quorbel::test
