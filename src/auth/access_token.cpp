/*
 * Gets bearer tokens from a cache or by trading the stored refresh token for new ones. A call
 * passes from the cache check to a shared refresh, which loads the session, posts to the token
 * endpoint, saves the answer and returns its access token. The wording of a refusal decides what
 * becomes of the session: one that rejects the refresh token for good signs the user out, other
 * failures leave it stored. Sign-ins use the same request code without asking for that verdict, so
 * a refusal there ends no session.
 */
#include "auth/access_token.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "auth/answer_excerpt.h"
#include "auth/backend_client.h"
#include "auth/session_store.h"
#include "records/json_read.h"
#include "support/http_client.h"
#include "support/log.h"
#include "support/secret_scrubber.h"

namespace quorbel::auth {
namespace {

constexpr std::string_view kTarget = "merlisk::auth";
constexpr std::string_view kServiceTrouble =
    "the sign-in service is having trouble — try again in a moment";

// The service's own words for a rejected token request: its error code and texts.
std::string rejection_words(std::string_view body) {
  // With exceptions off, a body that is not JSON, such as an HTML error page, parses to a
  // discarded value, fails the object test and yields no words, so it can't count as a rejection.
  const nlohmann::json answer = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) return {};
  std::string words;
  // "error" comes first because rejects_token looks for "invalid_grant" at the start of the
  // result. The space after each value keeps neighbours apart: "invalid_grant" and "Token Expired"
  // become "invalid_grant token expired ".
  for (const char* key : {"error", "error_code", "error_description", "msg", "message"}) {
    auto it = answer.find(key);
    if (it == answer.end() || !it->is_string()) continue;
    for (char c : it->get<std::string>())
      words += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    words += ' ';
  }
  return words;
}

AuthResult<records::TokenResponse> token_request(const AuthConfig& config, std::string_view grant,
                                                 const nlohmann::json& body, bool* token_rejected);

// Ends the stored session the service refused, as a sign-out does, unless a sign-in
// replaced it meanwhile.
void end_rejected_session(AuthState& state, const std::string& refresh_token) {
  auto stored = load_session(state);
  // The exchange ran without a lock on the store, so the session is loaded again and compared by
  // refresh token; a different token belongs to a newer sign-in and must stay.
  if (!stored.ok() || !stored.value() || stored.value()->refresh_token != refresh_token) return;
  if (auto out = sign_out(state); !out.ok()) {
    log::error(kTarget, "failed to remove the rejected session",
               {{"e", auth_error_debug(out.error())}});
    return;
  }
  log::warn(kTarget, "the sign-in service rejected the stored session; signed out");
  // Reached only after sign_out succeeded, so listeners aren't told of an end that didn't happen.
  if (state.config().session_ended) state.config().session_ended();
}

AuthResult<std::string> refresh_once(AuthState& state) {
  auto stored = load_session(state);
  if (!stored.ok()) return stored.error();
  if (!stored.value()) return NotSignedIn{};
  const records::StoredSession& session = *stored.value();

  bool rejected = false;
  auto answer = token_request(state.config(), "refresh_token",
                              nlohmann::json{{"refresh_token", session.refresh_token}}, &rejected);
  if (!answer.ok()) {
    // A refresh token the service says is dead ends the session, so that Settings offers
    // the sign-in that every dictation now asks for. Other refusals leave it: the next
    // request tries it again.
    if (rejected) {
      end_rejected_session(state, session.refresh_token);
      return NotSignedIn{};
    }
    // A 400 or 401 without the wording of a dead token gives the caller the same error, but the
    // session stays stored.
    if (std::holds_alternative<InvalidCredentials>(answer.error())) return NotSignedIn{};
    return answer.error();
  }
  // Saved before the token is handed out, as the service rotates refresh tokens and the next
  // refresh needs the new one. The email is carried over from the old session.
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
  // The state can be captured by reference because coalesce_refresh runs the function before it
  // returns.
  return state.coalesce_refresh([&state] { return refresh_once(state); });
}

Result<std::string> api_access_token(AuthState& state) {
  auto token = session_token(state);
  if (token.ok()) return std::move(token).value();
  if (std::holds_alternative<NotSignedIn>(token.error())) return error(std::string(kSignInHint));
  return error(auth_error_message(token.error()));
}

bool rejects_token(long status, std::string_view body) {
  // Only the service's plain word counts: a time-out, a refusal for load or a server
  // fault says nothing about the token.
  if (status < 400 || status > 499 || status == 408 || status == 425 || status == 429) return false;
  const std::string words = rejection_words(body);
  // The standard code of a dead grant; the service's own codes and texts as well.
  if (words.starts_with("invalid_grant ")) return true;
  for (std::string_view code : {"refresh_token_not_found", "refresh_token_already_used",
                                "session_expired", "session_not_found"}) {
    if (words.find(code) != std::string::npos) return true;
  }
  const bool about_token = words.find("refresh token") != std::string::npos ||
                           words.find("refresh_token") != std::string::npos;
  // Both halves are needed. "Invalid Refresh Token: Already Used" passes, while "Invalid login
  // credentials" doesn't mention a refresh token and so leaves the session alone.
  return about_token && (words.find("invalid") != std::string::npos ||
                         words.find("expired") != std::string::npos ||
                         words.find("already used") != std::string::npos);
}

AuthResult<records::TokenResponse> auth_token_request(const AuthConfig& config,
                                                      std::string_view grant,
                                                      const nlohmann::json& body) {
  return token_request(config, grant, body, nullptr);
}

namespace {

AuthResult<records::TokenResponse> token_request(const AuthConfig& config, std::string_view grant,
                                                 const nlohmann::json& body, bool* token_rejected) {
  // A named local, so the key stays registered as a secret until the function returns, which
  // covers the answer excerpts logged below.
  const secrets::ScopedSecret key(config.auth_api_key);
  http::Request request;
  request.method = "POST";
  request.url = fmt::format("{}/auth/v1/token?grant_type={}", config.auth_base_url, grant);
  request.headers = {{"apikey", config.auth_api_key}};
  request.body =
      http::JsonBody{body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  request.timeout = config.request_timeout;

  auto response = http::send(request);
  // Returns before the verdict is written, so the caller's flag keeps its initial false and an
  // outage can't end a session.
  if (!response.ok()) return Network{response.error_text()};
  const long status = response->status;

  // Set ahead of the status branches because a rejection may come with another 4xx: a 403 naming
  // "session_not_found" returns Api below, yet still ends the session in refresh_once.
  if (token_rejected) *token_rejected = rejects_token(status, response->body);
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

}  // namespace

}  // namespace quorbel::auth
