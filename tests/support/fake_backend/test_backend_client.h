// The program's backend client pointed at an address the test names, over a token source
// of its own that nobody is signed in to: for tests of backend calls that are handed
// their token (or need none). Tests that sign a user in build the client over their own
// AuthState instead.
#pragma once

#include <string>
#include <utility>

#include "auth/auth_state.h"
#include "auth/backend_client.h"
#include "fake_platform/fake_clock.h"
#include "fake_platform/fake_credential_store.h"

namespace quorbel::test {

class TestBackendClient {
 public:
  explicit TestBackendClient(std::string base_url) : client_(std::move(base_url), tokens_) {}
  TestBackendClient(const TestBackendClient&) = delete;
  TestBackendClient& operator=(const TestBackendClient&) = delete;

  const auth::BackendClient& client() const { return client_; }

 private:
  platform::FakeCredentialStore credentials_;
  platform::FakeClock clock_;
  auth::AuthState tokens_{credentials_, clock_};
  auth::BackendClient client_;
};

}  // namespace quorbel::test
