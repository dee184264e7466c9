/*
 * Holds the shared account state and merges overlapping refreshes: the first caller publishes a
 * future, runs the refresh and fulfils it, while later callers wait on that future.
 */
#include "auth/auth_state.h"

#include "support/log.h"

namespace quorbel::auth {

AuthState::AuthState(platform::CredentialStore& credentials, platform::Clock& clock,
                     AuthConfig config)
    : config_(std::move(config)), credentials_(credentials), clock_(clock) {}

AuthResult<std::string> AuthState::coalesce_refresh(
    const std::function<AuthResult<std::string>()>& refresh) {
  std::promise<AuthResult<std::string>> promise;
  {
    std::unique_lock lock(flight_mu_);
    if (flight_.valid()) {
      // Copied under the lock, since the running caller resets flight_ before it delivers the
      // result.
      std::shared_future<AuthResult<std::string>> joined = flight_;
      lock.unlock();
      log::debug("merlisk::auth", "waiting for the token refresh in flight");
      return joined.get();
    }
    flight_ = promise.get_future().share();
  }
  AuthResult<std::string> result = refresh();
  {
    std::lock_guard lock(flight_mu_);
    // Cleared before the result is delivered, so a caller arriving from here on starts a new
    // refresh instead of receiving a finished one.
    flight_ = {};
  }
  promise.set_value(result);
  return result;
}

std::shared_ptr<AuthState> program_auth_state(platform::CredentialStore& credentials,
                                              platform::Clock& clock, PageEvents events,
                                              AuthConfig config) {
  // Replaces any session_ended already in the configuration.
  config.session_ended = [events = std::move(events)] {
    (void)events.emit("auth-changed", "null");
  };
  return std::make_shared<AuthState>(credentials, clock, std::move(config));
}

}  // namespace quorbel::auth
