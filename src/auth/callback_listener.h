// The loopback page a browser sign-in returns to: a listener on 127.0.0.1, opened for one
// sign-in only, that answers with fixed bytes. Only "GET /callback..." with a code or an
// error ends the wait; anything else (the browser's "/favicon.ico", a stray client, a
// bare "/callback") gets a 404 or 400 answer and waiting goes on. Connections are served
// side by side, each read until its request line is complete (net::RequestReader), up
// to 4096 bytes, under a time-out of its own, so a silent client cannot hold the sign-in.
//
// Threads: a listener belongs to one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "auth/auth_error.h"
#include "support/result.h"
#include "support/unique_fd.h"

namespace quorbel::auth {

inline constexpr std::size_t kCallbackReadLimit = 4096;
// Connections served at once; a new one beyond them pushes out the oldest still unread.
inline constexpr std::size_t kCallbackConnectionLimit = 64;

inline constexpr std::string_view kNotFoundAnswer =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
// A callback that carries neither a code nor an error: not the service's.
inline constexpr std::string_view kBadRequestAnswer =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
inline constexpr std::string_view kSignedInPage =
    "<h2>You're signed in</h2><p>Go back to Quorbel — you can close this tab.</p>";
inline constexpr std::string_view kCancelledPage =
    "<h2>Sign-in cancelled</h2><p>Nothing changed. You can close this tab.</p>";

// The 200 answer carrying `page` as UTF-8 HTML, closing the connection.
std::string page_answer(std::string_view page);

// A listening TCP socket on 127.0.0.1; closed when destroyed.
class CallbackListener {
 public:
  // Listens on the first of `ports` that can be opened, in order; none when all fail.
  static std::optional<CallbackListener> open_first(std::span<const std::uint16_t> ports);

  // The port the socket is bound to, from the system.
  Result<std::uint16_t> local_port() const;
  void close() { fd_.reset(); }

  // Serves connections side by side until a "GET /callback" request arrives whose query
  // holds a "code" or an "error", and answers it with the signed-in page when it holds a
  // "code" (the code is returned, possibly empty), else with the cancelled page
  // (OauthCancelled). A callback with neither (a code holding NUL counts as none) gets
  // the 400 answer and waiting goes on. Passing `deadline` gives OauthTimeout, connections being
  // served then closed unanswered; a failed accept gives Network. Each connection may
  // stay silent for `read_timeout` before it gets the 404 answer.
  AuthResult<std::string> serve_oauth_callback(std::chrono::steady_clock::time_point deadline,
                                               std::chrono::milliseconds read_timeout);

 private:
  explicit CallbackListener(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace quorbel::auth
