/*
 * Signs a user in with an e-mail and password, or creates an account, and stores the session that
 * the service answers with. Both public paths register the password as a secret first, run an
 * inner function that returns raw errors, and scrub the result before it leaves. Sign-in goes
 * through the shared token request, while sign-up builds its own HTTP request and so has to read
 * the status, the answer and the refusal text itself. The cmd_ functions only turn errors into
 * user text.
 */
#include "auth/password_sign_in.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "auth/access_token.h"
#include "auth/answer_excerpt.h"
#include "auth/session_store.h"
#include "records/json_read.h"
#include "support/http_client.h"
#include "support/log.h"
#include "support/secret_scrubber.h"

namespace quorbel::auth {
namespace {

constexpr std::string_view kTarget = "merlisk::auth";

nlohmann::json credentials_body(const std::string& email, const std::string& password) {
  return nlohmann::json{{"email", email}, {"password", password}};
}

Result<std::string> user_text(AuthResult<std::string> r) {
  if (r.ok()) return std::move(r).value();
  return error(auth_error_message(r.error()));
}

// The error leaves the sign-in scrubbed while the password is still registered: a
// service that quotes it back must not hand it to the page.
AuthResult<std::string> scrubbed(AuthResult<std::string> result) {
  if (result.ok()) return result;
  return auth::scrubbed(result.error());
}

AuthResult<std::string> password_grant(AuthState& state, const std::string& email,
                                       const std::string& password) {
  auto answer = auth_token_request(state.config(), "password", credentials_body(email, password));
  // This error may still quote the password; the caller scrubs it.
  if (!answer.ok()) return answer.error();
  auto saved = save_session(state, answer.value(), email);
  if (!saved.ok()) return saved.error();
  log::info(kTarget, fmt::format("signed in as {}", saved.value()));
  return std::move(saved).value();
}

// Declared ahead because sign_up calls it before its definition; both unnamed namespaces in this
// source are the same one.
AuthResult<std::string> sign_up_request(AuthState& state, const std::string& email,
                                        const std::string& password);

}  // namespace

AuthResult<std::string> sign_in_with_password(AuthState& state, const std::string& email,
                                              const std::string& password) {
  // The returned value is built before locals are destroyed, so scrubbing finishes while the
  // password is still registered. The guard must therefore be a named local in this function.
  const secrets::ScopedSecret sent(password);
  return scrubbed(password_grant(state, email, password));
}

AuthResult<std::string> sign_up(AuthState& state, const std::string& email,
                                const std::string& password) {
  const secrets::ScopedSecret sent(password);
  // Sign-up sends the key in a header of its own request, so the key is registered here alongside
  // the password.
  const secrets::ScopedSecret key(state.config().auth_api_key);
  return scrubbed(sign_up_request(state, email, password));
}

std::string sign_up_error_message(std::string_view body) {
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // falls through to the fixed refusal text.
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_object()) {
    for (const char* key : {"msg", "message", "error_description"}) {
      auto it = parsed.find(key);
      if (it == parsed.end()) continue;
      // {"message": "Too short"} gives "Too short", but {"msg": 5, "message": "Too short"} gives
      // the fixed text, because "msg" is present and ends the search.
      if (it->is_string()) return it->get<std::string>();
      break;  // the first present member decides, whatever it holds
    }
  }
  return std::string(kSignUpRefused);
}

namespace {

AuthResult<std::string> sign_up_request(AuthState& state, const std::string& email,
                                        const std::string& password) {
  const AuthConfig& config = state.config();
  http::Request request;
  request.method = "POST";
  request.url = fmt::format("{}/auth/v1/signup", config.auth_base_url);
  request.headers = {{"apikey", config.auth_api_key}};
  // The replace handler matters: the default one throws on invalid UTF-8, and the e-mail and
  // password are whatever was typed.
  request.body =
      http::JsonBody{credentials_body(email, password)
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  request.timeout = config.request_timeout;

  auto response = http::send(request);
  if (!response.ok()) return Network{response.error_text()};
  const long status = response->status;
  if (status >= 200 && status <= 299) {
    auto answer = records::read_json<records::TokenResponse>(response->body);
    // A success status with an unreadable body is reported as Network, and no session is saved,
    // although the service may already have created the account.
    if (!answer.ok()) return Network{answer.error_text()};
    auto saved = save_session(state, answer.value(), email);
    if (!saved.ok()) return saved.error();
    log::info(kTarget, fmt::format("account created and signed in as {}", saved.value()));
    return std::move(saved).value();
  }
  log::warn(kTarget, "signup rejected",
            {{"status", status}, {"text", answer_excerpt(response->body)}});
  // The service's own words go into the error unscrubbed here; sign_up scrubs them before
  // returning.
  return Api{static_cast<std::uint16_t>(status), sign_up_error_message(response->body)};
}

}  // namespace

Result<std::string> cmd_login(AuthState& state, const std::string& email,
                              const std::string& password) {
  return user_text(sign_in_with_password(state, email, password));
}

Result<std::string> cmd_signup(AuthState& state, const std::string& email,
                               const std::string& password) {
  return user_text(sign_up(state, email, password));
}

}  // namespace quorbel::auth
