#include "auth/callback_listener.h"

#include <algorithm>
#include <vector>

#include "support/http_request_reader.h"
#include "support/http_response_writer.h"
#include "support/loopback_socket.h"
#include "support/text.h"

namespace quorbel::auth {
namespace {

using Clock = std::chrono::steady_clock;

std::string failed_text(std::string_view what, const std::string& why) {
  return std::string(what) + ": " + why;
}

// Waits until `fd` is readable: true readable, false time-out or failure.
bool wait_readable(int fd, Clock::time_point until) {
  for (;;) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    net::WaitFor one{fd};
    const Result<std::size_t> n = net::wait_until_ready(std::span(&one, 1), left);
    if (!n) return false;
    if (*n > 0) return true;
    // Otherwise the time is checked again: a wait may end a little early.
  }
}

// Browsers close the tab's connection themselves; a failed write changes nothing. The
// answers are small enough for a fresh socket's buffer, so nothing here waits on a
// client that does not read.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const Result<std::size_t> n = net::send_now(fd, bytes);
    if (!n || *n == 0) return;
    bytes.remove_prefix(*n);
  }
}

// Ends our side and reads what the client still sends, briefly, before the socket is
// closed: closing with unread input would reset the connection and could make the
// client lose the answer it was just given.
void finish(int fd) {
  net::end_sending(fd);
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(100);
  char scratch[4096];
  std::size_t total = 0;
  while (total < 64 * 1024 && wait_readable(fd, until)) {
    const Result<std::optional<std::size_t>> n = net::receive_now(fd, scratch);
    if (!n || *n == 0u) return;  // failed or ended
    if (!*n) continue;
    total += **n;
  }
}

}  // namespace

std::string page_answer(std::string_view page) {
  static constexpr net::HeaderField kHtml[] = {{"Content-Type", "text/html; charset=utf-8"}};
  return net::response_bytes({.status = 200, .reason = "OK", .headers = kHtml, .body = page});
}

std::optional<CallbackListener> CallbackListener::open_first(std::span<const std::uint16_t> ports) {
  for (std::uint16_t port : ports) {
    // A new sign-in may bind while connections of the last one linger in TIME_WAIT.
    if (auto fd = net::listen_on_loopback(port, net::largest_backlog())) {
      return CallbackListener(std::move(*fd));
    }
  }
  return std::nullopt;
}

Result<std::uint16_t> CallbackListener::local_port() const {
  Result<std::uint16_t> port = net::local_port(fd_.get());
  if (!port) return error(failed_text("local address of the sign-in listener", port.error_text()));
  return port;
}

namespace {

// One callback connection in the listener's poll set. It is read until its request line
// is complete, its 4096 bytes are full, it ends or its own time-out passes; then it is
// answered and, briefly, drained before it is closed.
struct Connection {
  UniqueFd fd;
  // Only the request line is looked at, so the head limit is the read limit.
  net::RequestReader request{{kCallbackReadLimit, 0}};
  Clock::time_point until;  // end of reading, then end of draining
  bool answered = false;
  std::size_t drained = 0;
};

constexpr std::size_t kDrainLimit = 64 * 1024;
constexpr auto kDrainTime = std::chrono::milliseconds(100);

bool request_line_complete(const net::RequestReader& request) {
  return request.has_request_line() || request.head_room() == 0;
}

}  // namespace

AuthResult<std::string> CallbackListener::serve_oauth_callback(
    Clock::time_point deadline, std::chrono::milliseconds read_timeout) {
  // Connections are served side by side, so a client that stays silent holds only its own
  // connection. The set is bounded; when it is full the oldest connection still being
  // read gives way to the new one.
  std::vector<Connection> conns;
  std::vector<net::WaitFor> polled;
  char chunk[kCallbackReadLimit];
  for (;;) {
    Clock::time_point now = Clock::now();
    if (now >= deadline) return OauthTimeout{};  // open connections close unanswered

    // Answers the connections whose request is in (or whose time is up).
    for (std::size_t i = 0; i < conns.size(); ++i) {
      Connection& c = conns[i];
      if (c.answered || (!request_line_complete(c.request) && now < c.until)) continue;
      // What came of the request line is all that is examined.
      c.request.end_of_stream();
      const net::RequestHead& head = c.request.head();
      const std::string target = text::repair_utf8(head.target);
      if (head.method != "GET" || net::split_target(target).path != "/callback") {
        write_all(c.fd.get(), kNotFoundAnswer);
        net::end_sending(c.fd.get());
        c.answered = true;
        c.until = now + kDrainTime;
        continue;
      }
      std::optional<std::string> code = net::query_param(target, "code");
      // A NUL cannot be part of a code the service issued; passing it on could cut the
      // token request's body short.
      if (code && code->find('\0') != std::string::npos) code.reset();
      if (!code && !net::query_param(target, "error")) {
        // The service always sends a code or an error. Any web page can make the browser
        // open this address bare; that must not end the user's sign-in.
        write_all(c.fd.get(), kBadRequestAnswer);
        net::end_sending(c.fd.get());
        c.answered = true;
        c.until = now + kDrainTime;
        continue;
      }
      write_all(c.fd.get(), page_answer(code ? kSignedInPage : kCancelledPage));
      finish(c.fd.get());
      if (!code) return OauthCancelled{};
      return std::move(*code);
    }
    // Drained connections, and those that ended, are closed.
    std::erase_if(conns, [&](const Connection& c) {
      return c.answered && (now >= c.until || c.drained >= kDrainLimit);
    });

    polled.assign(1, net::WaitFor{fd_.get()});
    Clock::time_point wake = deadline;
    for (const Connection& c : conns) {
      polled.push_back(net::WaitFor{c.fd.get()});
      wake = std::min(wake, c.until);
    }
    const Result<std::size_t> n = net::wait_until_ready(polled, wake - now);
    if (!n) return Network{failed_text("waiting for the sign-in callback", n.error_text())};
    if (*n == 0) continue;

    // Reads what each ready connection has sent; indices match `polled` from 1 on.
    for (std::size_t i = 0; i < conns.size(); ++i) {
      if (!polled[i + 1].ready) continue;
      Connection& c = conns[i];
      const std::size_t room = c.answered ? sizeof chunk : c.request.head_room();
      const Result<std::optional<std::size_t>> got =
          net::receive_now(c.fd.get(), std::span(chunk, room));
      if (got && !*got) continue;
      if (!got || *got == 0u) {
        // The client has ended (or failed): what it sent is all there is.
        c.until = now;
        continue;
      }
      if (c.answered) {
        c.drained += **got;
      } else {
        c.request.take(std::string_view(chunk, **got));
      }
    }

    if (polled[0].ready) {
      Result<std::optional<UniqueFd>, net::AcceptError> accepted =
          net::accept_connection(fd_.get());
      if (!accepted) {
        return Network{failed_text("accepting the sign-in callback", accepted.error().text)};
      }
      // The client gave up between the wait and the accept: wait for the next one.
      if (!*accepted) continue;
      UniqueFd conn = std::move(**accepted);
      if (conns.size() >= kCallbackConnectionLimit) {
        auto oldest = std::find_if(conns.begin(), conns.end(),
                                   [](const Connection& c) { return !c.answered; });
        if (oldest == conns.end()) oldest = conns.begin();
        conns.erase(oldest);
      }
      Connection c;
      c.fd = std::move(conn);
      c.until = std::min(deadline, Clock::now() + read_timeout);
      conns.push_back(std::move(c));
    }
  }
}

}  // namespace quorbel::auth
