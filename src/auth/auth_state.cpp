#include "auth/auth_state.h"

#include "framework/app_handle.h"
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
    flight_ = {};
  }
  promise.set_value(result);
  return result;
}

std::shared_ptr<AuthState> auth_state(const AppHandle& app) {
  if (auto state = app.try_state<AuthState>()) return state;
  // Two first callers may race here; the registration that lands first is kept by
  // manage() and both use it.
  AuthConfig config = auth_config_from_environment();
  // The pages hear that the session ended (Settings then offers the sign-in again).
  config.session_ended = [&desktop = app.desktop()] { (void)desktop.broadcast("auth-changed", "null"); };
  (void)app.manage(std::make_shared<AuthState>(app.credentials(), app.clock(), std::move(config)));
  return app.try_state<AuthState>();
}

}  // namespace quorbel::auth
