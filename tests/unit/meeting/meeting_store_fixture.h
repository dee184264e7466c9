// A meetings folder beside a settings file, in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "meeting/meeting_store.h"
#include "test_env/test_folder.h"

namespace quorbel::meeting {

class MeetingStore : public ::testing::Test {
 protected:
  void SetUp() override {
    root = test::fresh_test_folder("meeting_store_");
    dir = meetings_dir(root / "settings.json");
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::filesystem::path root;
  std::filesystem::path dir;
};

}  // namespace quorbel::meeting
