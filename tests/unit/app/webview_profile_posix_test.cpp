// The sweep and symbolic links (which Windows gives only to privileged programs).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/webview_profile.h"
#include "sweep_fixture.h"

namespace quorbel::app {
namespace {

namespace fs = std::filesystem;
using test::Sweep;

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

}  // namespace
}  // namespace quorbel::app
