/*
 * Sets the environment row by row and checks which variable decides the roaming and the local data
 * folder. APPDATA wins over XDG_DATA_HOME, and LOCALAPPDATA over XDG_CACHE_HOME; HOME with a fixed
 * subfolder is the last resort.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data_folders_fixture.h"
#include "test_env/scoped_env.h"

namespace quorbel {
namespace {

using test::DataFolders;
using test::EnvScope;

TEST_F(DataFolders, FollowTheEnvironment) {
  // A null pointer leaves a variable unset. The two folders are resolved separately: with
  // LOCALAPPDATA alone, the local one is found and the roaming one is an error.
  struct Case {
    const char* appdata;
    const char* xdg_data;
    const char* localappdata;
    const char* xdg_cache;
    const char* home;
    std::optional<std::string> roaming;  // none: an error
    std::optional<std::string> local;
  };
  const Case cases[] = {
      {"/r", "/xd", "/l", "/xc", "/h", "/r/com.merlisk.app", "/l/com.merlisk.app"},
      {nullptr, "/xd", nullptr, "/xc", "/h", "/xd/com.merlisk.app", "/xc/com.merlisk.app"},
      {nullptr, nullptr, nullptr, nullptr, "/h", "/h/.local/share/com.merlisk.app",
       "/h/.cache/com.merlisk.app"},
      {"", "", "", "", "/h", "/h/.local/share/com.merlisk.app", "/h/.cache/com.merlisk.app"},
      {nullptr, nullptr, "/l", nullptr, nullptr, std::nullopt, "/l/com.merlisk.app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.roaming.value_or("<error>") + " | " + c.local.value_or("<error>"));
    EnvScope env;
    // All five variables are set in every row, so the machine's own values cannot decide a result.
    env.set("APPDATA", c.appdata);
    env.set("XDG_DATA_HOME", c.xdg_data);
    env.set("LOCALAPPDATA", c.localappdata);
    env.set("XDG_CACHE_HOME", c.xdg_cache);
    env.set("HOME", c.home);
    auto roaming = app.app_data_dir();
    auto local = app.app_local_data_dir();
    // Stops the test on a mismatch, so the results below are dereferenced only when they hold a
    // path.
    ASSERT_EQ(roaming.ok(), c.roaming.has_value());
    ASSERT_EQ(local.ok(), c.local.has_value());
    if (c.roaming) {
      EXPECT_EQ(roaming->string(), *c.roaming);
    }
    if (c.local) {
      EXPECT_EQ(local->string(), *c.local);
    }
  }
}

}  // namespace
}  // namespace quorbel
