// A page's call as the desktop layers read it from the page's message: the host is told
// the origin the layer vouches for, never one the page names. (The message forms and the
// answers are checked through the WebView2 layer's reader in platform_windows.)
#include "platform/page_call.h"

#include <gtest/gtest.h>

#include <string>

namespace quorbel::platform {
namespace {

TEST(PageCallTest, TheHostIsToldTheOriginTheLayerGivesNotThePages) {
  // Empty: the view showed no page of the program's own.
  for (const std::string origin : {"quorbel://app", "http://quorbel.localhost", ""}) {
    auto call = parse_page_call(
        R"({"cmd":"cmd_app_version","origin":"quorbel://app","resolve":7,"reject":8})", "history",
        origin, nullptr);
    ASSERT_TRUE(call.has_value()) << origin;
    EXPECT_EQ(call->origin, origin);
    EXPECT_EQ(call->label, "history");
    EXPECT_EQ(call->command, "cmd_app_version");
    EXPECT_EQ(call->args_json, "{}");
  }
}

}  // namespace
}  // namespace quorbel::platform
