#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "auth/backend_url.h"
#include "commands/update_check.h"
#include "fake_backend/test_backend_client.h"
#include "test_env/scoped_env.h"

namespace quorbel::commands {
namespace {

TEST(ParseLatestVersion, TakesVersionElseTagNameWithoutLeadingV) {
  struct Case {
    const char* document;
    std::optional<std::string> version;  // none: "no version in response"
  };
  const Case cases[] = {
      {R"({"version":"v0.2.0"})", "0.2.0"},
      {R"({"tag_name":"vv1.4"})", "1.4"},
      {R"({"version":"0.3.1","tag_name":"v9"})", "0.3.1"},
      {R"({"version":"v"})", ""},
      {R"({"version":"V1.0"})", "V1.0"},
      {R"({"version":"1.0v"})", "1.0v"},
      {R"({"version":12,"tag_name":"v1.0"})", std::nullopt},
      {R"({"version":null,"tag_name":"v1.0"})", std::nullopt},
      {R"({"tag_name":5})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(["version","v1"])", std::nullopt},
      {R"("v1.0")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    auto version = parse_latest_version(nlohmann::json::parse(c.document));
    if (c.version) {
      ASSERT_TRUE(version.ok()) << version.error_text();
      EXPECT_EQ(*version, *c.version);
    } else {
      ASSERT_FALSE(version.ok());
      EXPECT_EQ(version.error_text(), "no version in response");
    }
  }
}

TEST(RootCauseText, IsTheInnermostCause) {
  const std::string chain[] = {"error sending request", "connect failed", "Connection refused"};
  EXPECT_EQ(root_cause_text(chain), "Connection refused");
  const std::string alone[] = {"Timeout was reached"};
  EXPECT_EQ(root_cause_text(alone), "Timeout was reached");
}

TEST(RedactUrlPassword, HidesOnlyThePassword) {
  struct Case {
    const char* url;
    const char* logged;
  };
  const Case cases[] = {
      {"https://user:secret@example.test/updates/latest.json",
       "https://user:***@example.test/updates/latest.json"},
      {"http://user:p%40ss@127.0.0.1:8080", "http://user:***@127.0.0.1:8080"},
      {"https://user@example.test/x", "https://user@example.test/x"},
      {"https://example.test/a@b:c", "https://example.test/a@b:c"},
      {"https://example.test:443/x?u=a:b@c", "https://example.test:443/x?u=a:b@c"},
      {"not a url", "not a url"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(redact_url_password(c.url), c.logged);
  }
}

using test::ScopedEnv;

TEST(UpdateSourceList, AskTheMirrorFirstThenTheReleaseRepository) {
  struct Case {
    const char* backend;  // MERLISK_BACKEND_URL as start-up reads it; null: unset
    const char* mirror;
  };
  const Case cases[] = {
      {nullptr, "https://backend.quorbel.cloud/updates/latest.json"},
      {"http://127.0.0.1:9", "http://127.0.0.1:9/updates/latest.json"},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9//updates/latest.json"},
      {" http://x ", " http://x /updates/latest.json"},
      {"", "/updates/latest.json"},
      {"\xFF\xFE", "https://backend.quorbel.cloud/updates/latest.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backend ? c.backend : "(unset)");
    const test::TestBackendClient backend(auth::backend_base_url_from(c.backend));
    ScopedEnv site("MERLISK_UPDATE_URL", nullptr);
    const auto sources = update_sources(backend.client());
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].label, "update mirror");
    EXPECT_EQ(sources[0].url, c.mirror);
    EXPECT_EQ(sources[1].label, "GitHub API");
    EXPECT_EQ(sources[1].url,
              "https://api.github.com/repos/quorbelhq/quorbel-releases/releases/latest");
    EXPECT_EQ(sources[2].label, "GitHub");
    EXPECT_EQ(sources[2].url,
              "https://github.com/quorbelhq/quorbel-releases/releases/latest/download/latest.json");
  }
}

// A release site of the environment's is asked alone, at the address the updater reads.
TEST(UpdateSourceList, AReleaseSiteOfTheEnvironmentIsTheOnlySource) {
  struct Case {
    const char* site;  // MERLISK_UPDATE_URL
    const char* url;   // null: the three built-in sources
  };
  const Case cases[] = {
      {"http://127.0.0.1:9/rel", "http://127.0.0.1:9/rel/latest.json"},
      {"http://127.0.0.1:9/rel/", "http://127.0.0.1:9/rel/latest.json"},
      {"", nullptr},
      {"http://\xFF", nullptr},
  };
  const test::TestBackendClient backend("http://127.0.0.1:7");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    ScopedEnv env("MERLISK_UPDATE_URL", c.site);
    const auto sources = update_sources(backend.client());
    if (!c.url) {
      ASSERT_EQ(sources.size(), 3u);
      EXPECT_EQ(sources[0].url, "http://127.0.0.1:7/updates/latest.json");
      continue;
    }
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].label, "MERLISK_UPDATE_URL");
    EXPECT_EQ(sources[0].url, c.url);
  }
}

}  // namespace
}  // namespace quorbel::commands
