// A stand-in for the hosted sign-in service on 127.0.0.1 (an OS-chosen port): the token
// endpoint with the grants "password", "refresh_token" (each refresh token works once;
// every answer carries a new one) and "pkce" (the code's challenge is checked against
// the verifier), sign-up, and the browser's authorize page, which redirects to the given
// address with a fresh code. Every request must carry the configured "apikey" except the
// authorize page, which a browser opens. A test can script the next answers of an
// endpoint (statuses, HTML bodies, delays); after the script the service answers for
// itself again.
//
// Threads: thread-safe; answers run on the server's threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "test_http_server/test_http_server.h"

namespace quorbel::test {

// The forms in which an echoing peer repeats a secret (see echo_secrets), none of which may
// reach a log line or a page: as it is; URL-encoded with "%20" and with "+" for a blank;
// base64 padded and base64url unpadded; and inside a JSON string, escaped only where JSON
// must, and escaped as the HTML-safe ASCII-only writers do ("<", ">", "&", "/" and every
// character beyond ASCII).
std::vector<std::string> secret_forms(std::string_view secret);
// The forms above that a text carries as they are (all but the JSON ones), joined by blanks.
std::string echoed_forms(std::string_view secret);

class FakeAuthService {
 public:
  enum class Endpoint { Password, Refresh, Pkce, Signup };

  explicit FakeAuthService(std::string api_key);
  ~FakeAuthService();

  Status start();
  // "http://127.0.0.1:<port>": the service's base address.
  std::string base_url() const;

  // An account for the password grant. `answer_email` is what the token answer's user
  // carries (none: the user object has no e-mail).
  void add_user(const std::string& email, const std::string& password,
                std::optional<std::string> answer_email);
  // The account a Google sign-in signs into (none: no e-mail in the answer).
  void set_google_email(std::optional<std::string> email);
  // A refresh token valid for `email`, as if an earlier sign-in had issued it.
  std::string issue_refresh_token(const std::string& email);
  // Lifetime of every access token issued from now on.
  void set_expires_in(std::uint64_t seconds);
  // The next answers of `endpoint`, used once each and in order.
  void script(Endpoint endpoint, std::vector<Reply> replies);
  // While on, every token and sign-up request is refused (400, sign-up 422) with a JSON
  // answer whose "msg" and "error_description" repeat each text member of the request's
  // body (the password, the refresh token, the code and verifier) and its "apikey", each in
  // echoed_forms, written by an HTML-safe ASCII-only JSON writer: a service that echoes
  // every secret it is sent.
  void echo_secrets(bool on);
  // While held, token requests wait before they are answered (for overlapping callers);
  // releasing lets every waiting one go on.
  void hold_token_answers(bool hold);

  // -- what happened --
  std::vector<RecordedRequest> requests() const;
  // The token requests of one grant, in order.
  std::vector<RecordedRequest> token_requests(const std::string& grant) const;
  // Waits until `count` requests have arrived (answered or not) or `limit` passed.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;
  bool is_live_access_token(const std::string& token) const;
  // The newest refresh token issued.
  std::string latest_refresh_token() const;
  // Every secret seen or handed out: the key, passwords, tokens, codes and verifiers.
  std::vector<std::string> secrets() const;

 private:
  Reply token(const RecordedRequest& request);
  Reply signup(const RecordedRequest& request);
  Reply authorize(const RecordedRequest& request);
  Reply token_answer(const std::optional<std::string>& email);  // needs mu_
  std::string fresh(const std::string& kind);                   // needs mu_
  std::optional<Reply> next_scripted(Endpoint endpoint);        // needs mu_

  struct User {
    std::string password;
    std::optional<std::string> answer_email;
  };
  struct Code {
    std::string challenge;
    bool used = false;
  };

  const std::string api_key_;
  TestHttpServer server_;
  mutable std::mutex mu_;
  std::map<std::string, User> users_;        // guarded by mu_
  std::optional<std::string> google_email_;  // guarded by mu_
  std::map<std::string, std::optional<std::string>>
      refresh_;                                    // live refresh token -> e-mail; guarded by mu_
  std::set<std::string> access_;                   // guarded by mu_
  std::map<std::string, Code> codes_;              // guarded by mu_
  std::map<Endpoint, std::deque<Reply>> scripts_;  // guarded by mu_
  std::vector<std::string> secrets_;               // guarded by mu_
  std::string latest_refresh_;                     // guarded by mu_
  std::uint64_t expires_in_ = 3600;                // guarded by mu_
  std::uint64_t serial_ = 0;                       // guarded by mu_
  bool hold_ = false;                              // guarded by mu_
  bool echo_ = false;                              // guarded by mu_
  std::condition_variable released_;
};

}  // namespace quorbel::test
