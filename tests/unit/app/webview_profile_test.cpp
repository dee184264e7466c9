#include "app/webview_profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "test_env/test_folder.h"

namespace quorbel::app {
namespace {

namespace fs = std::filesystem;

class Sweep : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test::fresh_test_folder("sweep_");
    fs::create_directories(root_ / "com.merlisk.app");
    fs::create_directories(root_ / "outside");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path folder() const { return root_ / "com.merlisk.app"; }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder())) out.insert(e.path().filename().string());
    return out;
  }
  fs::path root_;
};

TEST(ProfileNames, WhichNamesAreStale) {
  struct Case {
    const char* name;
    bool stale;
  };
  const Case cases[] = {
      {"EBWebView", true},     {"EBWebView-0.1.92", true},  {"EBWebView-", true},
      {"EBWebView-old", true}, {"EBWebView-0.1.93", false}, {"EBWebViewX", false},
      {"ebwebview", false},    {"EBWebView-0.1.93 ", true}, {"xEBWebView-0.1.92", false},
      {"EBWebVie", false},     {"EBWEBVIEW-0.1.92", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_stale_profile_name(c.name, "EBWebView-0.1.93"), c.stale);
  }
  EXPECT_EQ(profile_folder_name("0.1.93"), "EBWebView-0.1.93");
}

TEST_F(Sweep, DeletesOnlyStaleDirectories) {
  for (const char* d :
       {"EBWebView", "EBWebView-0.1.92", "EBWebView-0.1.93", "EBWebViewX", "ebwebview", "logs"}) {
    fs::create_directories(folder() / d / "Default");
    std::ofstream(folder() / d / "Default" / "Cookies") << "x";
  }
  std::ofstream(folder() / "EBWebView-old") << "a plain file";
  sweep_stale_profiles(folder(), "EBWebView-0.1.93");
  EXPECT_EQ(names(), (std::set<std::string>{"EBWebView-0.1.93", "EBWebViewX", "ebwebview", "logs",
                                            "EBWebView-old"}));
  EXPECT_TRUE(fs::exists(folder() / "EBWebView-0.1.93" / "Default" / "Cookies"));
}

TEST_F(Sweep, NeverFollowsLinks) {
  // A link named like a stale profile, pointing at a folder elsewhere.
  std::ofstream(root_ / "outside" / "precious") << "keep";
  fs::create_directory_symlink(root_ / "outside", folder() / "EBWebView-0.1.90");
  // A stale profile holding a link to the same folder.
  fs::create_directories(folder() / "EBWebView-0.1.91");
  fs::create_directory_symlink(root_ / "outside", folder() / "EBWebView-0.1.91" / "link");
  sweep_stale_profiles(folder(), "EBWebView-0.1.93");

  EXPECT_TRUE(fs::exists(root_ / "outside" / "precious"));
  EXPECT_TRUE(fs::is_symlink(folder() / "EBWebView-0.1.90"));
  EXPECT_FALSE(fs::exists(folder() / "EBWebView-0.1.91"));
}

TEST_F(Sweep, AMissingFolderIsNoError) {
  sweep_stale_profiles(root_ / "nowhere", "EBWebView-0.1.93");
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
}

}  // namespace
}  // namespace quorbel::app
