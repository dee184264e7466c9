// A wiki folder of the test's own, and the example page.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "test_env/test_folder.h"
#include "wiki/wiki_pages.h"

namespace quorbel::wiki {

inline WikiPage morning_run() {
  // Every field is filled and the body has no blank edges, so a page written and read back can be
  // compared whole.
  return WikiPage{"morning-run",
                  "Morning run",
                  "habit",
                  {"running", "health"},
                  "Daily run before work",
                  {"2025-03-02", "2025-03-04"},
                  "2025-03-04",
                  "Runs 5 km most mornings; part of [[health-goals]]."};
}

class WikiPages : public ::testing::Test {
 protected:
  // Only the path is set; the wiki folder itself is left for the code under test to make, so a
  // refused write can be seen to create nothing.
  void SetUp() override { wiki_ = test::fresh_test_folder("wiki_pages_") / "wiki"; }
  void TearDown() override { std::filesystem::remove_all(wiki_.parent_path()); }
  std::filesystem::path page_file(std::string_view name) const { return wiki_ / "pages" / name; }
  std::filesystem::path wiki_;
};

}  // namespace quorbel::wiki
