#include "auth/callback_listener.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "support/http_request_reader.h"
#include "support/http_response_writer.h"
#include "support/loopback_socket.h"
#include "support/text.h"

namespace quorbel::auth {
namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(std::string_view what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

int poll_ms(Clock::duration d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<std::int64_t>(ms, 0, 1'000'000'000));
}

// Waits until `fd` is readable: 1 readable, 0 time-out, -1 failure.
int wait_readable(int fd, Clock::time_point until) {
  for (;;) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, poll_ms(left));
    if (n > 0) return 1;
    if (n == 0) continue;  // re-check the time; poll may wake a little early
    if (errno == EINTR) continue;
    return -1;
  }
}

// Browsers close the tab's connection themselves; a failed write changes nothing. The
// answers are small enough for a fresh socket's buffer, so nothing here waits on a
// client that does not read.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Ends our side and reads what the client still sends, briefly, before the socket is
// closed: closing with unread input would reset the connection and could make the
// client lose the answer it was just given.
void finish(int fd) {
  (void)::shutdown(fd, SHUT_WR);
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(100);
  char scratch[4096];
  std::size_t total = 0;
  while (total < 64 * 1024 && wait_readable(fd, until) == 1) {
    const ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    total += static_cast<std::size_t>(n);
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
    if (auto fd = net::listen_on_loopback(port, SOMAXCONN)) return CallbackListener(std::move(*fd));
  }
  return std::nullopt;
}

Result<std::uint16_t> CallbackListener::local_port() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return error(errno_text("local address of the sign-in listener"));
  }
  return static_cast<std::uint16_t>(ntohs(addr.sin_port));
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
  std::vector<pollfd> polled;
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
        (void)::shutdown(c.fd.get(), SHUT_WR);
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
        (void)::shutdown(c.fd.get(), SHUT_WR);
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

    polled.assign(1, pollfd{fd_.get(), POLLIN, 0});
    Clock::time_point wake = deadline;
    for (const Connection& c : conns) {
      polled.push_back(pollfd{c.fd.get(), POLLIN, 0});
      wake = std::min(wake, c.until);
    }
    const int n = ::poll(polled.data(), polled.size(), poll_ms(wake - now));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Network{errno_text("waiting for the sign-in callback")};
    }
    if (n == 0) continue;

    // Reads what each ready connection has sent; indices match `polled` from 1 on.
    for (std::size_t i = 0; i < conns.size(); ++i) {
      if ((polled[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      Connection& c = conns[i];
      const std::size_t room = c.answered ? sizeof chunk : c.request.head_room();
      const ssize_t got = ::recv(c.fd.get(), chunk, room, MSG_DONTWAIT);
      if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (got <= 0) {
        // The client has ended (or failed): what it sent is all there is.
        c.until = now;
        continue;
      }
      if (c.answered) {
        c.drained += static_cast<std::size_t>(got);
      } else {
        c.request.take(std::string_view(chunk, static_cast<std::size_t>(got)));
      }
    }

    if ((polled[0].revents & POLLIN) != 0) {
      UniqueFd conn(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (conn.get() < 0) {
        // The client gave up between poll and accept: wait for the next one.
        if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EWOULDBLOCK) {
          continue;
        }
        return Network{errno_text("accepting the sign-in callback")};
      }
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
