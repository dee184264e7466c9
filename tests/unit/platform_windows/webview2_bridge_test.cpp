// What crosses between the program and its pages in WebView2, apart from the engine: only
// the program's own addresses count as its pages, a page's message becomes a call only in
// the bridge's form, and the answers and served headers read as the page expects them.
#include "platform/windows/webview2_bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorbel::platform::windows_desktop {
namespace {

TEST(WebView2BridgeTest, OnlyTheProgramsOriginIsItsOwn) {
  const std::pair<const char*, bool> cases[] = {
      {"http://quorbel.localhost/", true},
      {"http://quorbel.localhost/history.html?view=home#top", true},
      {"http://quorbel.localhost", false},
      {"http://quorbel.localhost.example.test/", false},
      {"http://quorbel.localhost:8080/", false},
      {"http://quorbel.localhost@example.test/", false},
      {"https://quorbel.localhost/", false},
      {"http://example.test/http://quorbel.localhost/", false},
      {"data:text/html,<p>hi</p>", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [uri, own] : cases) EXPECT_EQ(is_own_address(uri), own) << uri;
}

// The path keeps its leading slash and ends before the first `?` or `#`, so `/assets/core.js?v=2`
// asks for the same file as `/assets/core.js`.
TEST(WebView2BridgeTest, TheRequestPathLeavesQueryAndFragmentOut) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://quorbel.localhost/history.html", "/history.html"},
      {"http://quorbel.localhost/assets/core.js?v=2", "/assets/core.js"},
      {"http://quorbel.localhost/index.html#settings", "/index.html"},
      {"http://quorbel.localhost/", "/"},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(request_path(uri), path) << uri;
}

TEST(WebView2BridgeTest, AMessageInTheBridgesFormIsACallAnsweredToItsCallbacks) {
  std::vector<std::pair<std::uint64_t, std::string>> delivered;
  auto call = page_call_of(R"({"cmd":"cmd_app_version","args":{"a":[1]},"resolve":7,"reject":8})",
                           "history", [&](std::uint64_t callback, std::string message) {
                             delivered.emplace_back(callback, std::move(message));
                           });
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->label, "history");
  EXPECT_EQ(call->origin, kPageOrigin);
  EXPECT_EQ(call->command, "cmd_app_version");
  EXPECT_EQ(call->args_json, R"({"a":[1]})");

  // A success goes to callback 7 and a failure to 8. Valid JSON passes unchanged, while a success
  // that is not JSON still resolves, with `null`. A failure's text becomes a JSON string, and its
  // byte 0xFF, which UTF-8 does not allow, arrives as U+FFFD (EF BF BD).
  call->answer(true, R"({"v":"0.1.93"})");
  call->answer(true, "not json");
  call->answer(false, "refused \xff");
  const std::vector<std::pair<std::uint64_t, std::string>> expected{
      {7, R"({"v":"0.1.93"})"}, {7, "null"}, {8, "\"refused \xef\xbf\xbd\""}};
  EXPECT_EQ(delivered, expected);

  // `args` is the one member that may be left out; the command then gets an empty object.
  auto bare = page_call_of(R"({"cmd":"c","resolve":1,"reject":2})", "w", nullptr);
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->args_json, "{}");
}

// `cmd` must be a string, and both callback numbers must be present as non-negative integers: -1,
// "1" and 2.5 are each refused.
TEST(WebView2BridgeTest, ReachesTheHostOnlyInTheBridgesForm) {
  const char* cases[] = {
      "",
      "not json",
      R"(["cmd"])",
      R"({"args":{},"resolve":1,"reject":2})",
      R"({"cmd":3,"resolve":1,"reject":2})",
      R"({"cmd":"c","reject":2})",
      R"({"cmd":"c","resolve":-1,"reject":2})",
      R"({"cmd":"c","resolve":"1","reject":2})",
      R"({"cmd":"c","resolve":1})",
      R"({"cmd":"c","resolve":1,"reject":2.5})",
  };
  for (const char* text : cases) EXPECT_FALSE(page_call_of(text, "w", nullptr)) << text;
}

TEST(WebView2BridgeTest, AnswersAndHeadersAsThePageReadsThem) {
  // The message is placed in the envelope as JSON, not quoted again, so the page receives an array
  // here and not a string.
  EXPECT_EQ(callback_message(12, R"(["a",1])"), R"({"callback":12,"message":["a",1]})");

  struct Case {
    WebResource resource;
    std::wstring headers;
  };
  // CRLF stands only between headers, with none after the last. An empty type or policy adds no
  // line, so the 404 gives an empty text.
  const Case cases[] = {
      {{200, "text/html", "default-src 'self'", ""},
       L"Content-Type: text/html\r\nContent-Security-Policy: default-src 'self'"},
      {{200, "image/png", "", ""}, L"Content-Type: image/png"},
      {{404, "", "", ""}, L""},
  };
  for (const Case& c : cases) EXPECT_EQ(response_headers(c.resource), c.headers);
}

}  // namespace
}  // namespace quorbel::platform::windows_desktop
