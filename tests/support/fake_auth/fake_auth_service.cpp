/*
 * Plays a sign-in service from in-memory tables that the test and the server's threads share under
 * mu_. The authorize page stores a challenge under a new code; the token handler trades that code,
 * a password or a refresh token for a new token pair; sign-up adds an account and answers with
 * such a pair. The token and sign-up handlers keep one order: record secrets, echo if asked, check
 * the key, use a scripted answer, and only then consult the tables. The destructor can write the
 * collected secrets to a file.
 */
#include "fake_auth/fake_auth_service.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>

#include "support/base64.h"
#include "support/crypto.h"

namespace quorbel::test {
namespace {

// The first pair of that name wins. An absent name gives nullopt, which differs from a name
// present with an empty value.
std::optional<std::string> query_value(const RecordedRequest& r, const std::string& name) {
  for (const auto& [k, v] : r.query) {
    if (k == name) return v;
  }
  return std::nullopt;
}

Reply json_reply(int status, nlohmann::json body) {
  Reply reply;
  reply.status = status;
  reply.body = body.dump();
  return reply;
}

Reply invalid_grant(const std::string& why) {
  return json_reply(400, {{"error", "invalid_grant"}, {"error_description", why}});
}

// Encodes byte by byte: "a b/" becomes "a%20b%2F", or "a+b%2F" with plus_for_blank. A literal plus
// sign becomes "%2B" in both modes, so it cannot be mistaken for a blank.
std::string url_encoded(std::string_view text, bool plus_for_blank) {
  std::string out;
  for (const char c : text) {
    // std::isalnum is undefined for negative values, which a signed char holds for bytes beyond
    // ASCII.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else if (c == ' ' && plus_for_blank) {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", u);
    }
  }
  return out;
}

std::string base64url(std::string_view text) {
  return crypto::base64url_nopad(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string base64_padded(std::string_view text) {
  std::string out = base64url(text);
  for (char& c : out) c = c == '-' ? '+' : c == '_' ? '/' : c;
  // The outer modulo keeps a length that is already a multiple of four from gaining four signs.
  // For "a" the text is "YQ", two characters, so two are added: "YQ==".
  out.append((4 - out.size() % 4) % 4, '=');
  return out;
}

// JSON as an ASCII-only writer that is safe inside HTML writes it.
std::string html_safe_json(const nlohmann::json& value) {
  std::string out;
  // The four characters replaced here can occur in JSON only inside strings, never as structure,
  // so rewriting the dumped text leaves it valid JSON with the same value.
  for (const char c : value.dump(-1, ' ', /*ensure_ascii=*/true)) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      case '/': out += "\\/"; break;
      default: out += c;
    }
  }
  return out;
}

// The refusal of a service that repeats every secret it was sent.
Reply echo_reply(int status, const RecordedRequest& request, const nlohmann::json& body) {
  std::string echo = "refused:";
  if (body.is_object()) {
    for (const auto& [key, value] : body.items()) {
      // Members that are not text are left out, and a body that is not an object adds nothing, so
      // the answer then repeats the key alone.
      if (value.is_string()) echo += " " + key + "=" + echoed_forms(value.get<std::string>());
    }
  }
  echo += " apikey=" + echoed_forms(request.header("apikey").value_or(""));
  Reply reply;
  reply.status = status;
  reply.body = html_safe_json({{"error_description", echo}, {"msg", echo}});
  return reply;
}

std::optional<std::string> string_member(const nlohmann::json& body, const char* key) {
  // A body that failed to parse arrives here as a discarded value, which is not an object, so it
  // reads as a body without members.
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string echoed_forms(std::string_view secret) {
  return fmt::format("{} {} {} {} {}", secret, url_encoded(secret, false),
                     url_encoded(secret, true), base64_padded(secret), base64url(secret));
}

// Forms may coincide and are not merged: a secret of letters and digits is the same raw,
// URL-encoded and inside JSON. The two JSON forms lose their first and last character, the quotes
// that dump() puts around a string.
std::vector<std::string> secret_forms(std::string_view secret) {
  const nlohmann::json quoted = std::string(secret);
  const std::string json = quoted.dump();
  const std::string html_safe = html_safe_json(quoted);
  return {std::string(secret),
          url_encoded(secret, false),
          url_encoded(secret, true),
          base64_padded(secret),
          base64url(secret),
          json.substr(1, json.size() - 2),
          html_safe.substr(1, html_safe.size() - 2)};
}

FakeAuthService::FakeAuthService(std::string api_key) : api_key_(std::move(api_key)) {
  // No lock is needed here, because the server is not started until start() and no handler can run
  // yet.
  secrets_.push_back(api_key_);
  server_.on("POST", "/auth/v1/token", [this](const RecordedRequest& r) { return token(r); });
  server_.on("POST", "/auth/v1/signup", [this](const RecordedRequest& r) { return signup(r); });
  server_.on("GET", "/auth/v1/authorize",
             [this](const RecordedRequest& r) { return authorize(r); });
}

FakeAuthService::~FakeAuthService() {
  // Waiting token handlers are released first, since one still blocked on released_ could not
  // finish while the server stops. The server stops before the members its handlers use are
  // destroyed.
  hold_token_answers(false);
  server_.stop();
  // For the suite-wide check that none of them was ever logged (tests/log_secrets).
  if (const char* dir = std::getenv("QUORBEL_TEST_LOG_DIR"); dir != nullptr && *dir != '\0') {
    // The name holds the process id and the file is opened for appending, so several services in
    // one process add to one file instead of overwriting each other.
    std::ofstream out(std::filesystem::path(dir) / (std::to_string(::getpid()) + ".secrets"),
                      std::ios::app | std::ios::binary);
    for (const std::string& secret : secrets()) {
      // The file has one secret per line, so one that contains a line break could not be read back
      // whole.
      if (secret.find('\n') == std::string::npos) out << secret << '\n';
    }
  }
}

void FakeAuthService::hold_token_answers(bool hold) {
  {
    std::lock_guard lock(mu_);
    hold_ = hold;
  }
  // Waiters test hold_ again when woken, so the call is harmless when a hold begins: they go back
  // to waiting.
  released_.notify_all();
}

Status FakeAuthService::start() { return server_.start(); }

std::string FakeAuthService::base_url() const { return server_.url(); }

void FakeAuthService::add_user(const std::string& email, const std::string& password,
                               std::optional<std::string> answer_email) {
  std::lock_guard lock(mu_);
  // Adding an e-mail again replaces the account, while the earlier password stays in secrets_.
  users_[email] = User{password, std::move(answer_email)};
  secrets_.push_back(password);
}

void FakeAuthService::echo_secrets(bool on) {
  std::lock_guard lock(mu_);
  echo_ = on;
}

void FakeAuthService::set_google_email(std::optional<std::string> email) {
  std::lock_guard lock(mu_);
  google_email_ = std::move(email);
}

std::string FakeAuthService::issue_refresh_token(const std::string& email) {
  std::lock_guard lock(mu_);
  std::string token = fresh("refresh");
  refresh_[token] = email;
  latest_refresh_ = token;
  return token;
}

void FakeAuthService::set_expires_in(std::uint64_t seconds) {
  std::lock_guard lock(mu_);
  expires_in_ = seconds;
}

void FakeAuthService::script(Endpoint endpoint, std::vector<Reply> replies) {
  std::lock_guard lock(mu_);
  // New answers queue behind those still unused from earlier calls.
  for (Reply& r : replies) scripts_[endpoint].push_back(std::move(r));
}

std::vector<RecordedRequest> FakeAuthService::requests() const { return server_.requests(); }

std::vector<RecordedRequest> FakeAuthService::token_requests(const std::string& grant) const {
  std::vector<RecordedRequest> out;
  for (RecordedRequest& r : server_.requests()) {
    if (r.path == "/auth/v1/token" && query_value(r, "grant_type") == grant)
      out.push_back(std::move(r));
  }
  return out;
}

bool FakeAuthService::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  return server_.wait_for_requests(count, limit);
}

bool FakeAuthService::is_live_access_token(const std::string& token) const {
  std::lock_guard lock(mu_);
  // A token counts as live from its issue onward: nothing takes it out of access_, and expires_in_
  // is only reported to the client, not enforced here.
  return access_.count(token) > 0;
}

std::string FakeAuthService::latest_refresh_token() const {
  std::lock_guard lock(mu_);
  return latest_refresh_;
}

std::vector<std::string> FakeAuthService::secrets() const {
  std::lock_guard lock(mu_);
  return secrets_;
}

std::string FakeAuthService::fresh(const std::string& kind) {
  // Long and distinctive, so that finding one in a log line is never a coincidence.
  std::string s = fmt::format("{}-{:04}-Zq8vN3kT", kind, ++serial_);
  secrets_.push_back(s);
  return s;
}

std::optional<Reply> FakeAuthService::next_scripted(Endpoint endpoint) {
  auto it = scripts_.find(endpoint);
  // An endpoint never scripted has no entry, while one whose answers are used up keeps an empty
  // queue; both send the handler on to its own logic.
  if (it == scripts_.end() || it->second.empty()) return std::nullopt;
  Reply r = std::move(it->second.front());
  it->second.pop_front();
  return r;
}

Reply FakeAuthService::token_answer(const std::optional<std::string>& email) {
  const std::string access = fresh("access");
  const std::string refresh = fresh("refresh");
  access_.insert(access);
  // The e-mail is stored even when it is absent, so a later refresh describes the same user, again
  // without an e-mail.
  refresh_[refresh] = email;
  latest_refresh_ = refresh;
  nlohmann::json user{{"id", "8d1f-user"}, {"aud", "authenticated"}};
  if (email) user["email"] = *email;
  return json_reply(200, {{"access_token", access},
                          {"token_type", "bearer"},
                          {"expires_in", expires_in_},
                          {"refresh_token", refresh},
                          {"user", user}});
}

Reply FakeAuthService::token(const RecordedRequest& request) {
  std::unique_lock lock(mu_);
  // Waiting gives up mu_, so other calls, including the one that ends the hold, can proceed. The
  // request is judged by the state after release: of two held requests with the same refresh
  // token, the first to go on uses it up and the second is refused.
  released_.wait(lock, [this] { return !hold_; });
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  // Recorded before any refusal, so a rejected password or verifier is listed too. Codes and
  // refresh tokens made here were already recorded by fresh().
  if (auto p = string_member(body, "password")) secrets_.push_back(*p);
  if (auto v = string_member(body, "code_verifier")) secrets_.push_back(*v);
  if (echo_) return echo_reply(400, request, body);
  // A missing header compares unequal to the key and is refused as well.
  if (request.header("apikey") != api_key_) {
    return json_reply(401, {{"message", "Invalid API key"}});
  }
  const std::optional<std::string> grant = query_value(request, "grant_type");
  const Endpoint endpoint = grant == "password"        ? Endpoint::Password
                            : grant == "refresh_token" ? Endpoint::Refresh
                                                       : Endpoint::Pkce;
  // Must come before the scripted answers: an unknown or missing grant was mapped to Pkce above
  // and would otherwise use up an answer meant for that endpoint.
  if (grant != "password" && grant != "refresh_token" && grant != "pkce") {
    return json_reply(400, {{"error", "unsupported_grant_type"}});
  }
  // A scripted answer leaves the tables alone, so a refresh token sent with this request is still
  // valid for the next one.
  if (auto scripted = next_scripted(endpoint)) return *scripted;

  if (endpoint == Endpoint::Password) {
    const auto email = string_member(body, "email");
    const auto password = string_member(body, "password");
    auto it = email ? users_.find(*email) : users_.end();
    if (it == users_.end() || !password || it->second.password != *password) {
      return invalid_grant("Invalid login credentials");
    }
    return token_answer(it->second.answer_email);
  }
  if (endpoint == Endpoint::Refresh) {
    const auto token = string_member(body, "refresh_token");
    auto it = token ? refresh_.find(*token) : refresh_.end();
    if (it == refresh_.end()) return invalid_grant("Invalid Refresh Token: Already Used");
    // A copy, because erasing the entry destroys the value that `it` points to.
    const std::optional<std::string> email = it->second;
    refresh_.erase(it);  // rotation: a refresh token works once
    return token_answer(email);
  }
  const auto code = string_member(body, "auth_code");
  const auto verifier = string_member(body, "code_verifier");
  auto it = code ? codes_.find(*code) : codes_.end();
  if (it == codes_.end() || it->second.used || !verifier) {
    return invalid_grant("invalid flow state, no valid flow state found");
  }
  // Marked before the verifier is compared, so a wrong verifier spends the code. A request without
  // a verifier was refused above and leaves it usable.
  it->second.used = true;
  const crypto::Sha256Digest digest = crypto::sha256(*verifier);
  if (crypto::base64url_nopad(digest) != it->second.challenge) {
    return invalid_grant("code challenge does not match previously saved code verifier");
  }
  // The account is the one set at the moment of this exchange, not when the authorize page was
  // opened.
  return token_answer(google_email_);
}

Reply FakeAuthService::signup(const RecordedRequest& request) {
  std::lock_guard lock(mu_);
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (auto p = string_member(body, "password")) secrets_.push_back(*p);
  if (echo_) return echo_reply(422, request, body);
  if (request.header("apikey") != api_key_) {
    return json_reply(401, {{"message", "Invalid API key"}});
  }
  if (auto scripted = next_scripted(Endpoint::Signup)) return *scripted;
  const auto email = string_member(body, "email");
  const auto password = string_member(body, "password");
  if (!email || !password) return json_reply(400, {{"msg", "Signup requires a valid password"}});
  // A repeated sign-up is refused before anything is written, so the existing account keeps its
  // password.
  if (users_.count(*email) > 0) {
    return json_reply(
        422,
        {{"code", 422}, {"error_code", "user_already_exists"}, {"msg", "User already registered"}});
  }
  users_[*email] = User{*password, *email};
  return token_answer(*email);
}

Reply FakeAuthService::authorize(const RecordedRequest& request) {
  std::lock_guard lock(mu_);
  const auto redirect = query_value(request, "redirect_to");
  const auto challenge = query_value(request, "code_challenge");
  // A missing parameter compares unequal to the expected text, so it is refused like a wrong one.
  // Echo mode and scripted answers do not apply to this page.
  if (query_value(request, "provider") != "google" || query_value(request, "flow_type") != "pkce" ||
      query_value(request, "code_challenge_method") != "s256" || !redirect || !challenge) {
    Reply bad;
    bad.status = 400;
    bad.content_type = "text/html";
    bad.body = "<html><body>bad authorize request</body></html>";
    return bad;
  }
  const std::string code = fresh("code");
  // Kept until the pkce grant presents the code, where the hash of the verifier must equal this
  // challenge.
  codes_[code] = Code{*challenge, false};
  Reply reply;
  reply.status = 302;
  reply.content_type = "text/html";
  reply.headers = {{"Location", *redirect + "?code=" + code}};
  return reply;
}

}  // namespace quorbel::test
