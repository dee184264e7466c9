// The set-up the account tests share: a fake platform (credential store, clock, browser),
// the fake sign-in service, and an AuthState over the platform that points at that
// service. Every test runs under a log capture, and the fixture fails the test
// when a line of the capture holds any secret the service saw or handed out.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/auth_state.h"
#include "auth/credential_entry.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_platform/fake_platform.h"
#include "log_capture/log_capture.h"
#include "records/account_records.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "test_env/deadline.h"

namespace quorbel::auth {

inline constexpr const char* kTestApiKey = "qb_publishable_TESTk3y0123456789abcdefghijklmn";

class AuthFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.start().ok());
    state = std::make_shared<AuthState>(fake.credentials, fake.clock, config());
  }

  void TearDown() override {
    std::vector<std::string> secrets = service.secrets();
    secrets.insert(secrets.end(), extra_secrets.begin(), extra_secrets.end());
    for (const std::string& line : capture.lines()) {
      for (const std::string& secret : secrets) {
        if (secret.size() >= 4) {
          EXPECT_EQ(line.find(secret), std::string::npos) << "secret in log: " << line;
        }
      }
    }
  }

  virtual AuthConfig config() {
    AuthConfig c;
    c.auth_base_url = service.base_url();
    c.auth_api_key = kTestApiKey;
    c.request_timeout = test::deadline(std::chrono::seconds(5));
    c.feedback_timeout = test::deadline(std::chrono::seconds(5));
    return c;
  }

  // Puts a StoredSession into the entry of the current slot, as an earlier run left it.
  void store_session(const std::string& refresh_token, const std::string& email) {
    store_text(records::write_compact(records::StoredSession{refresh_token, email}));
  }
  void store_text(const std::string& text) {
    auto secret = encode_secret(text);
    ASSERT_TRUE(secret.ok());
    const std::string account = session_account();
    fake.credentials.put({credential_target(account), account, "", *secret});
  }
  // The StoredSession in the current slot's entry; none without an entry.
  std::optional<records::StoredSession> stored() const {
    auto entries = fake.credentials.entries();
    auto it = entries.find(credential_target(session_account()));
    if (it == entries.end()) return std::nullopt;
    auto text = decode_secret(it->second.secret);
    EXPECT_TRUE(text.ok());
    auto session = records::read_json<records::StoredSession>(text.value_or(""));
    EXPECT_TRUE(session.ok()) << (session.ok() ? "" : session.error_text());
    if (!session.ok()) return std::nullopt;
    return *session;
  }

  test::LogCapture capture;
  platform::FakePlatform fake;
  test::FakeAuthService service{kTestApiKey};
  std::shared_ptr<AuthState> state;
  std::vector<std::string> extra_secrets;
};

}  // namespace quorbel::auth
