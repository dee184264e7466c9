// What the dictation tests share: an environment variable set for one test, the fake
// sign-in service's key and the stored session of a signed-in user in the fake
// credential store.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "auth/auth_config.h"
#include "auth/credential_entry.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_platform/fake_credential_store.h"
#include "records/account_records.h"
#include "records/json_write.h"
#include "signed_in_app/stored_session.h"
#include "test_env/deadline.h"
#include "test_env/scoped_env.h"
#include "test_http_server/test_http_server.h"

namespace quorbel::dictation_testing {

inline constexpr const char* kApiKey = "qb_publishable_TESTe2e0123456789abcdefghijklm";
inline constexpr const char* kEmail = "ana@example.com";

using test::ScopedEnv;

inline test::Reply status_reply(int status, std::string body = "", test::HeaderList headers = {}) {
  test::Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

// The sign-in service's configuration the program's AuthState is built with.
inline auth::AuthConfig auth_config_for(const test::FakeAuthService& service) {
  auth::AuthConfig config;
  config.auth_base_url = service.base_url();
  config.auth_api_key = kApiKey;
  config.request_timeout = test::deadline(std::chrono::seconds(5));
  return config;
}

// Stores the session of an earlier sign-in, as the credential store holds it.
inline void sign_in(test::FakeAuthService& service, platform::FakeCredentialStore& credentials) {
  ASSERT_TRUE(test::store_signed_in_session(service, credentials, kEmail).ok());
}

}  // namespace quorbel::dictation_testing
