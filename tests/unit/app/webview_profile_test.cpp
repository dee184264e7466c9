/*
 * The rule for stale names is checked on plain strings first, then the sweep applies it to real
 * entries in the fixture's folder. EBWebView-0.1.93 is the current profile throughout, so it has
 * to survive. On disk a stale name is not enough: the entry must also be a directory.
 */
#include "app/webview_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/open_file.h"
#include "sweep_fixture.h"

namespace quorbel::app {
namespace {

namespace fs = std::filesystem;
using test::Sweep;

TEST(ProfileNames, WhichNamesAreStale) {
  struct Case {
    const char* name;
    bool stale;
  };
  // Stale means exactly EBWebView, or EBWebView- with any ending other than the current one,
  // compared case by case. A trailing blank thus makes "EBWebView-0.1.93 " stale, while EBWebViewX
  // lacks the dash and is kept.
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
  std::vector<const char*> folders = {"EBWebView", "EBWebView-0.1.92", "EBWebView-0.1.93",
                                      "EBWebViewX", "logs"};
  // EBWebView-old has a stale name but is created below as a plain file, so it stays.
  std::set<std::string> kept = {"EBWebView-0.1.93", "EBWebViewX", "logs", "EBWebView-old"};
  // A name only in another case is another folder where the file system tells them apart.
  if (test::tells_case_apart(folder())) {
    folders.push_back("ebwebview");
    kept.insert("ebwebview");
  }
  for (const char* d : folders) {
    // The nested file leaves no profile empty, so deleting one has to be recursive.
    fs::create_directories(folder() / d / "Default");
    std::ofstream(folder() / d / "Default" / "Cookies") << "x";
  }
  std::ofstream(folder() / "EBWebView-old") << "a plain file";
  sweep_stale_profiles(folder(), "EBWebView-0.1.93");
  EXPECT_EQ(names(), kept);
  EXPECT_TRUE(fs::exists(folder() / "EBWebView-0.1.93" / "Default" / "Cookies"));
}

// A name that is not ASCII, and not the C runtime's code page on Windows, is read as
// it is and left alone.
TEST_F(Sweep, NamesBeyondAsciiAreLeftAlone) {
  const fs::path other = path_from_utf8("Zo\xc3\xab \xe6\x97\xa5\xe8\xa8\x98");
  fs::create_directories(folder() / other);
  fs::create_directories(folder() / "EBWebView-0.1.92");
  sweep_stale_profiles(folder(), "EBWebView-0.1.93");
  EXPECT_TRUE(fs::exists(folder() / other));
  // The stale neighbour must still go: an unusual name may not end the sweep early.
  EXPECT_FALSE(fs::exists(folder() / "EBWebView-0.1.92"));
}

TEST_F(Sweep, AMissingFolderIsNoError) {
  // The sweep must return without throwing and must not create the folder.
  sweep_stale_profiles(root_ / "nowhere", "EBWebView-0.1.93");
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
}

}  // namespace
}  // namespace quorbel::app
