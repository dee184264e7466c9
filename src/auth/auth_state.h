// Everything the account operations share for the life of the process: the sign-in
// service's configuration, the credential store, the clock, the cached access token and
// the refresh in flight. The set-up step builds the program's one AuthState (over the
// configuration of the environment: the built-in one, or MERLISK_AUTH_URL and
// MERLISK_AUTH_KEY) and hands it to the backend client and the account commands; a test
// builds one over a configuration of its own.
//
// Threads: thread-safe; the references given at construction must outlive it.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "auth/auth_config.h"
#include "auth/auth_error.h"
#include "auth/session_cache.h"
#include "framework/page_events.h"
#include "platform/clock.h"
#include "platform/credential_store.h"

namespace quorbel::auth {

class AuthState {
 public:
  AuthState(platform::CredentialStore& credentials, platform::Clock& clock, AuthConfig config = {});
  AuthState(const AuthState&) = delete;
  AuthState& operator=(const AuthState&) = delete;

  const AuthConfig& config() const { return config_; }
  platform::CredentialStore& credentials() const { return credentials_; }
  const platform::Clock& clock() const { return clock_; }
  SessionCache& cache() { return cache_; }

  // Refresh tokens rotate, so two refreshes at once would have the second rejected: the
  // first caller runs `refresh`, callers arriving while it runs wait for it and share
  // its result. No lock is held while `refresh` runs.
  AuthResult<std::string> coalesce_refresh(const std::function<AuthResult<std::string>()>& refresh);

 private:
  const AuthConfig config_;
  platform::CredentialStore& credentials_;
  platform::Clock& clock_;
  SessionCache cache_;

  std::mutex flight_mu_;
  std::shared_future<AuthResult<std::string>>
      flight_;  // guarded by flight_mu_; valid while one runs
};

// The program's AuthState over `config`, whose session_ended sends the pages
// "auth-changed" (Settings then offers the sign-in again).
std::shared_ptr<AuthState> program_auth_state(platform::CredentialStore& credentials,
                                              platform::Clock& clock, PageEvents events,
                                              AuthConfig config);

}  // namespace quorbel::auth
