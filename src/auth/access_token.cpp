#include "auth/access_token.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "auth/answer_excerpt.h"
#include "auth/session_store.h"
#include "framework/app_handle.h"
#include "records/json_read.h"
#include "support/http_client.h"
#include "support/log.h"
#include "support/secret_scrubber.h"

namespace quorbel::auth {
namespace {

constexpr std::string_view kTarget = "merlisk::auth";
constexpr std::string_view kServiceTrouble =
    "the sign-in service is having trouble — try again in a moment";

AuthResult<std::string> refresh_once(AuthState& state) {
  auto stored = load_session(state);
  if (!stored.ok()) return stored.error();
  if (!stored.value()) return NotSignedIn{};
  const records::StoredSession& session = *stored.value();

  auto answer = auth_token_request(state.config(), "refresh_token",
                                   nlohmann::json{{"refresh_token", session.refresh_token}});
  if (!answer.ok()) {
    // A rejected refresh token means the session is over; the entry stays so that the
    // user sees who was signed in until a new sign-in replaces it.
    if (std::holds_alternative<InvalidCredentials>(answer.error())) return NotSignedIn{};
    return answer.error();
  }
  auto saved = save_session(state, answer.value(), session.email);
  if (!saved.ok()) return saved.error();
  log::info(kTarget, "access token refreshed");
  return answer.value().access_token;
}

}  // namespace

AuthResult<std::string> session_token(AuthState& state) {
  if (auto token = state.cache().fresh_token(state.clock())) return std::move(*token);
  return refresh_session(state);
}

AuthResult<std::string> refresh_session(AuthState& state) {
  return state.coalesce_refresh([&state] { return refresh_once(state); });
}

Result<std::string> api_access_token(AuthState& state) {
  auto token = session_token(state);
  if (token.ok()) return std::move(token).value();
  if (std::holds_alternative<NotSignedIn>(token.error())) return error(std::string(kSignInHint));
  return error(auth_error_message(token.error()));
}

AuthResult<std::string> session_token(const AppHandle& app) {
  return session_token(*auth_state(app));
}
AuthResult<std::string> refresh_session(const AppHandle& app) {
  return refresh_session(*auth_state(app));
}
Result<std::string> api_access_token(const AppHandle& app) {
  return api_access_token(*auth_state(app));
}

AuthResult<records::TokenResponse> auth_token_request(const AuthConfig& config,
                                                      std::string_view grant,
                                                      const nlohmann::json& body) {
  const secrets::ScopedSecret key(config.auth_api_key);
  http::Request request;
  request.method = "POST";
  request.url = fmt::format("{}/auth/v1/token?grant_type={}", config.auth_base_url, grant);
  request.headers = {{"apikey", config.auth_api_key}};
  request.body =
      http::JsonBody{body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  request.timeout = config.request_timeout;

  auto response = http::send(request);
  if (!response.ok()) return Network{response.error_text()};
  const long status = response->status;

  if (status == 400 || status == 401) {
    log::warn(kTarget, "auth token request rejected",
              {{"status", status}, {"text", answer_excerpt(response->body)}});
    return InvalidCredentials{};
  }
  if (status >= 200 && status <= 299) {
    auto answer = records::read_json<records::TokenResponse>(response->body);
    if (!answer.ok()) return Network{answer.error_text()};
    return std::move(answer).value();
  }
  log::warn(kTarget, "auth token request failed",
            {{"status", status}, {"text", answer_excerpt(response->body)}});
  return Api{static_cast<std::uint16_t>(status), std::string(kServiceTrouble)};
}

}  // namespace quorbel::auth
