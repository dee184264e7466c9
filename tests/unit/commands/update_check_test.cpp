#include "commands/update_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "log_capture/log_capture.h"
#include "support/log.h"
#include "test_http_server/test_http_server.h"

namespace quorbel::commands {
namespace {

using std::chrono::milliseconds;
using test::Reply;
using test::TestHttpServer;

constexpr char kPath[] = "/updates/latest.json";

// Three local sources standing in for the mirror, the release API and the release
// download, each its own server so a test can tell who was asked.
class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& server : servers_) {
      server = std::make_unique<TestHttpServer>();
      ASSERT_TRUE(server->start().ok());
    }
    options_.user_agent = "Quorbel/0.1.93";
  }

  std::vector<UpdateSource> sources() const {
    return {{"update mirror", servers_[0]->url(kPath)},
            {"GitHub API", servers_[1]->url(kPath)},
            {"GitHub", servers_[2]->url(kPath)}};
  }

  Result<std::string> check() {
    return fetch_latest_version(sources(), options_,
                                [this](milliseconds d) { pauses_.push_back(d); });
  }

  static std::vector<log::Event> warnings(const test::LogCapture& capture) {
    std::vector<log::Event> out;
    for (auto& e : capture.events()) {
      if (e.level == log::Level::Warn && e.message == "update check failed") out.push_back(e);
    }
    return out;
  }

  static std::string field(const log::Event& e, const std::string& name) {
    for (const auto& [n, v] : e.fields) {
      if (n == name) return v;
    }
    return "<absent>";
  }

  std::unique_ptr<TestHttpServer> servers_[3];
  UpdateCheckOptions options_;
  std::vector<milliseconds> pauses_;
};

TEST_F(UpdateCheck, FirstAnsweringSourceEndsTheCheck) {
  servers_[0]->script("GET", kPath, {Reply{200, {}, R"({"version":"v0.2.0"})"}});
  test::LogCapture capture;

  auto version = check();

  ASSERT_TRUE(version.ok()) << version.error_text();
  EXPECT_EQ(*version, "0.2.0");
  const auto asked = servers_[0]->requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("User-Agent"), "Quorbel/0.1.93");
  EXPECT_TRUE(servers_[1]->requests().empty());
  EXPECT_TRUE(servers_[2]->requests().empty());
  EXPECT_TRUE(warnings(capture).empty());
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(UpdateCheck, TwoFailedAttemptsMoveToTheNextSource) {
  servers_[0]->script("GET", kPath, {Reply{503, {}, "busy"}});
  servers_[1]->script("GET", kPath, {Reply{200, {}, R"({"tag_name":"vv1.4"})"}});
  test::LogCapture capture;

  auto version = check();

  ASSERT_TRUE(version.ok()) << version.error_text();
  EXPECT_EQ(*version, "1.4");
  EXPECT_EQ(servers_[0]->requests().size(), 2u);
  EXPECT_EQ(servers_[1]->requests().size(), 1u);
  EXPECT_TRUE(servers_[2]->requests().empty());
  const auto warned = warnings(capture);
  ASSERT_EQ(warned.size(), 2u);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(warned[attempt].target, "merlisk::ipc");
    EXPECT_EQ(field(warned[attempt], "source"), "\"update mirror\"");
    EXPECT_EQ(field(warned[attempt], "attempt"), std::to_string(attempt));
    EXPECT_EQ(field(warned[attempt], "url"), "\"" + servers_[0]->url(kPath) + "\"");
    EXPECT_EQ(field(warned[attempt], "error"), "\"HTTP 503 Service Unavailable\"");
  }
  EXPECT_EQ(pauses_, std::vector<milliseconds>{milliseconds(400)});
}

TEST_F(UpdateCheck, AllFailingGivesOneErrorAfterSixAttempts) {
  servers_[0]->script("GET", kPath, {Reply{404, {}, "{}"}});
  servers_[1]->script("GET", kPath, {Reply{200, {}, "<html>not json</html>"}});
  servers_[2]->script("GET", kPath, {Reply{200, {}, R"({"version":12,"tag_name":"v1.0"})"}});
  test::LogCapture capture;

  auto version = check();

  ASSERT_FALSE(version.ok());
  EXPECT_EQ(version.error_text(), "couldn't reach the update service");
  const auto warned = warnings(capture);
  ASSERT_EQ(warned.size(), 6u);
  EXPECT_EQ(field(warned[0], "error"), "\"HTTP 404 Not Found\"");
  EXPECT_NE(field(warned[2], "error").find("parse error"), std::string::npos)
      << field(warned[2], "error");
  EXPECT_EQ(field(warned[4], "error"), "\"no version in response\"");
  EXPECT_EQ(field(warned[5], "source"), "\"GitHub\"");
  EXPECT_EQ(pauses_, std::vector<milliseconds>(3, milliseconds(400)));
}

TEST_F(UpdateCheck, TransportFailuresCountAsFailedAttempts) {
  struct Case {
    const char* name;
    Reply reply;
    std::size_t max_body;
    milliseconds timeout;
  };
  const Case cases[] = {
      {"body over the cap", Reply{200, {}, std::string(2048, ' ') + R"({"version":"1"})"}, 1024,
       milliseconds(10'000)},
      {"time-out", Reply{200, {}, R"({"version":"1"})", "application/json", milliseconds(5'000)},
       1 << 20, milliseconds(100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer slow;
    slow.script("GET", kPath, {c.reply});
    ASSERT_TRUE(slow.start().ok());
    servers_[1]->script("GET", kPath, {Reply{200, {}, R"({"version":"2.0"})"}});
    options_.max_body = c.max_body;
    options_.timeout = c.timeout;
    test::LogCapture capture;

    auto version =
        fetch_latest_version(std::vector<UpdateSource>{{"update mirror", slow.url(kPath)},
                                                       {"GitHub API", servers_[1]->url(kPath)}},
                             options_, [](milliseconds) {});

    ASSERT_TRUE(version.ok()) << version.error_text();
    EXPECT_EQ(*version, "2.0");
    const auto warned = warnings(capture);
    ASSERT_EQ(warned.size(), 2u);
    EXPECT_NE(field(warned[0], "error"), "\"\"");
    slow.stop();
  }
}

TEST_F(UpdateCheck, FollowsRedirects) {
  servers_[0]->script("GET", kPath,
                      {Reply{302, {{"Location", servers_[0]->url("/moved.json")}}, ""}});
  servers_[0]->script("GET", "/moved.json", {Reply{200, {}, R"({"version":"v3.1"})"}});

  auto version = check();

  ASSERT_TRUE(version.ok()) << version.error_text();
  EXPECT_EQ(*version, "3.1");
}

TEST_F(UpdateCheck, NeverLogsThePasswordOfAnAddress) {
  servers_[0]->script("GET", kPath, {Reply{500, {}, ""}});
  const std::string with_password =
      "http://updater:hunter2@127.0.0.1:" + std::to_string(servers_[0]->port()) + kPath;
  test::LogCapture capture;

  auto version = fetch_latest_version(std::vector<UpdateSource>{{"update mirror", with_password}},
                                      options_, [](milliseconds) {});

  ASSERT_FALSE(version.ok());
  EXPECT_EQ(servers_[0]->requests().size(), 2u);
  EXPECT_FALSE(capture.contains("hunter2"));
  EXPECT_TRUE(capture.contains("updater:***@127.0.0.1"));
}

}  // namespace
}  // namespace quorbel::commands
