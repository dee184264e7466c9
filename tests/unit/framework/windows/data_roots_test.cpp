// The data folders on Windows: the variables when set, else the user's known folders.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "data_folders_fixture.h"
#include "test_env/scoped_env.h"

namespace quorbel {
namespace {

namespace fs = std::filesystem;

using test::DataFolders;
using test::EnvScope;

TEST_F(DataFolders, AreTheVariablesWhenSet) {
  EnvScope env;
  env.set("APPDATA", "C:\\r");
  env.set("LOCALAPPDATA", "C:\\l");
  EXPECT_EQ(app.app_data_dir()->wstring(), L"C:\\r\\com.merlisk.app");
  EXPECT_EQ(app.app_local_data_dir()->wstring(), L"C:\\l\\com.merlisk.app");
}

// The variables hold no name outside the system's code page whole, so theirs is read wide.
TEST_F(DataFolders, AFolderNamedOutsideTheCodePageComesThroughWhole) {
  EnvScope env;
  env.set("APPDATA", nullptr);
  ASSERT_TRUE(::SetEnvironmentVariableW(L"APPDATA", L"C:\\Users\\\u0416\u00E9\U0001F600"));
  auto roaming = app.app_data_dir();
  ASSERT_TRUE(roaming.ok()) << roaming.error_text();
  EXPECT_EQ(roaming->wstring(), L"C:\\Users\\\u0416\u00E9\U0001F600\\com.merlisk.app");
  ::SetEnvironmentVariableW(L"APPDATA", nullptr);
}

// Unset or empty, the variables give way to the known folders: the roaming one for data
// that follows the user, the local one for the web views' profiles.
TEST_F(DataFolders, UnsetAreTheUsersKnownFolders) {
  auto known = [](const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    EXPECT_EQ(::SHGetKnownFolderPath(id, 0, nullptr, &path), S_OK);
    fs::path folder = path ? fs::path(path) : fs::path();
    ::CoTaskMemFree(path);
    return folder;
  };
  const fs::path roaming_known = known(FOLDERID_RoamingAppData);
  const fs::path local_known = known(FOLDERID_LocalAppData);
  ASSERT_NE(roaming_known, local_known);
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(unset == nullptr ? "unset" : "empty");
    EnvScope env;
    env.set("APPDATA", unset);
    env.set("LOCALAPPDATA", unset);
    auto roaming = app.app_data_dir();
    auto local = app.app_local_data_dir();
    ASSERT_TRUE(roaming.ok()) << roaming.error_text();
    ASSERT_TRUE(local.ok()) << local.error_text();
    EXPECT_EQ(*roaming, roaming_known / "com.merlisk.app");
    EXPECT_EQ(*local, local_known / "com.merlisk.app");
    EXPECT_TRUE(roaming->is_absolute());
  }
}

}  // namespace
}  // namespace quorbel
