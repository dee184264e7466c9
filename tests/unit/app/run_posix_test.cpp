// The log folder's fallbacks on Linux: XDG_DATA_HOME, then HOME (Windows takes its data
// folders from the system's, which framework's tests hold).
#include <gtest/gtest.h>

#include "app/log_dir.h"
#include "test_env/scoped_env.h"

namespace quorbel::app {
namespace {

using test::EnvScope;

TEST(LogDir, FollowsTheRoamingFolder) {
  struct Case {
    const char* appdata;
    const char* xdg_data;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/tmp/roam", "/x", "/h", "/tmp/roam/com.merlisk.app/logs"},
      {nullptr, "/x", "/h", "/x/com.merlisk.app/logs"},
      {nullptr, nullptr, "/h", "/h/.local/share/com.merlisk.app/logs"},
      {nullptr, nullptr, nullptr, "./com.merlisk.app/logs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EnvScope env;
    env.set("APPDATA", c.appdata);
    env.set("XDG_DATA_HOME", c.xdg_data);
    env.set("HOME", c.home);
    EXPECT_EQ(log_dir().string(), c.expected);
  }
}

}  // namespace
}  // namespace quorbel::app
