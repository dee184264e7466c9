// A data folder of web-view profiles to sweep, and one outside it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "test_env/test_folder.h"

namespace quorbel::test {

// A fresh root for each test, holding the folder to sweep and a sibling, "outside", that a sweep
// must not reach; tear-down removes both.
class Sweep : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fresh_test_folder("sweep_");
    std::filesystem::create_directories(root_ / "com.merlisk.app");
    std::filesystem::create_directories(root_ / "outside");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path folder() const { return root_ / "com.merlisk.app"; }
  // Top-level names only; the set makes comparisons independent of the order in which the
  // directory is listed.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder()))
      out.insert(e.path().filename().string());
    return out;
  }
  std::filesystem::path root_;
};

}  // namespace quorbel::test
