// The session of an earlier sign-in, stored in the fake credential store as the program's
// own sign-in leaves it: the refresh token is one the fake sign-in service accepts.
#pragma once

#include <string>

#include "auth/credential_entry.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_platform/fake_credential_store.h"
#include "records/account_records.h"
#include "records/json_write.h"
#include "support/result.h"

namespace quorbel::test {

inline Status store_signed_in_session(FakeAuthService& service,
                                      platform::FakeCredentialStore& credentials,
                                      const std::string& email = "ana@example.com") {
  const std::string account = auth::session_account();
  auto secret = auth::encode_secret(
      records::write_compact(records::StoredSession{service.issue_refresh_token(email), email}));
  if (!secret.ok()) return secret.error();
  credentials.put({auth::credential_target(account), account, "", *secret});
  return ok_status();
}

}  // namespace quorbel::test
