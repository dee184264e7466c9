// A folder of the running test's own under the test temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "test_env_os.h"

namespace quorbel::test {

// "<temporary folder>/<prefix><suite>_<test>.XXXXXX", made afresh with a name no other
// process has (runs of the same test side by side, by other users of the machine too,
// must not share it), so a test never sees what another run left. The caller removes it
// when done.
inline std::filesystem::path fresh_test_folder(const std::string& prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = prefix + info->test_suite_name() + "_" + info->name() + ".XXXXXX";
  for (char& c : leaf) {
    if (c == '/') c = '_';  // parameterised tests' names hold slashes
  }
  std::string name = (std::filesystem::path(::testing::TempDir()) / leaf).string();
  if (os::make_unique_folder(name.data()) == nullptr) {
    ADD_FAILURE() << "no test folder " << name;
    return {};
  }
  return name;
}

// Whether the file system of `dir` tells names apart by case (Linux's do, Windows' do not).
inline bool tells_case_apart(const std::filesystem::path& dir) {
  std::ofstream(dir / "case-probe").put('x');
  std::error_code ec;
  const bool apart = !std::filesystem::exists(dir / "CASE-PROBE", ec);
  std::filesystem::remove(dir / "case-probe", ec);
  return apart;
}

// The names of what is in `dir`, sorted; none when there is no such folder.
inline std::vector<std::string> file_names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quorbel::test
