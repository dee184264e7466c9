#include "bridge/bridge_connection.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "bridge/bridge_routes.h"
#include "bridge/http_request.h"
#include "bridge/http_response.h"
#include "support/stop_wake.h"
#include "support/text.h"

namespace quorbel::bridge {
namespace {

using Clock = std::chrono::steady_clock;

// How long the answered connection is drained before it is closed (see finish).
constexpr std::chrono::milliseconds kDrainTime{100};

std::string errno_text(std::string_view what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

class Connection {
 public:
  Connection(int fd, const BridgeConfig& config, std::stop_token stop)
      : fd_(fd),
        io_timeout_(config.io_timeout),
        deadline_(Clock::now() + config.connection_deadline),
        stop_(std::move(stop)),
        woken_(stop_) {}

  // Reads up to and including the next line feed into `line`, taking at most `budget`
  // bytes (what it takes is deducted). True for a whole line, false when the stream
  // ended first (`line` then holds what came).
  Result<bool> read_line(std::string& line, std::size_t& budget) {
    for (;;) {
      const char* begin = buf_ + begin_;
      const std::size_t avail = end_ - begin_;
      const char* nl = static_cast<const char*>(std::memchr(begin, '\n', avail));
      const std::size_t take = nl ? static_cast<std::size_t>(nl - begin) + 1 : avail;
      if (take > budget) return error(fmt::format("request head over {} bytes", kHeadLimit));
      line.append(begin, take);
      budget -= take;
      begin_ += take;
      if (nl) return true;
      Result<bool> more = fill("read");
      if (!more.ok()) return more.error();
      if (!*more) return false;
    }
  }

  // Exactly `n` bytes.
  Status read_body(std::string& body, std::size_t n) {
    body.reserve(n);
    for (;;) {
      const std::size_t take = std::min(n - body.size(), end_ - begin_);
      body.append(buf_ + begin_, take);
      begin_ += take;
      if (body.size() == n) return ok_status();
      Result<bool> more = fill("body read");
      if (!more.ok()) return more.error();
      if (!*more) return error(fmt::format("body ended after {} of {} bytes", body.size(), n));
    }
  }

  Status write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      if (Status ready = wait(POLLOUT, "write"); !ready) return ready;
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return error(errno_text("write"));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_status();
  }

  // Ends our side and reads what the client still sends, briefly, before the caller
  // closes: closing with unread input resets the connection, and the client could lose
  // the answer it was just given (a 413 arrives while its body is still being sent).
  void finish() {
    (void)::shutdown(fd_, SHUT_WR);
    const Clock::time_point until = std::min(deadline_, Clock::now() + kDrainTime);
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return;
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return;
      const ssize_t n = ::recv(fd_, buf_, sizeof buf_, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;
    }
  }

 private:
  // One receive into the empty buffer: true with new bytes, false at the end of the
  // stream.
  Result<bool> fill(std::string_view what) {
    begin_ = end_ = 0;
    for (;;) {
      if (Status ready = wait(POLLIN, what); !ready) return ready.error();
      const ssize_t n = ::recv(fd_, buf_, sizeof buf_, 0);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return error(errno_text(what));
      }
      end_ = static_cast<std::size_t>(n);
      return n > 0;
    }
  }

  // Waits until the socket is ready for `events`, for at most the time-out of one read or
  // write and never past the connection's deadline.
  Status wait(short events, std::string_view what) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point until = std::min(deadline_, start + io_timeout_);
    for (;;) {
      if (stop_.stop_requested()) return error("the bridge is stopping");
      const Clock::time_point now = Clock::now();
      if (now >= until) {
        if (until == deadline_) return error("connection deadline passed");
        return error(fmt::format("{} timed out", what));
      }
      // The stop wakes the poll itself, so it waits the whole time that is left.
      pollfd p[2] = {{fd_, events, 0}, {woken_.fd(), POLLIN, 0}};
      const int r = ::poll(
          p, 2, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
      if (r > 0 && p[0].revents != 0) return ok_status();
      if (r < 0 && errno != EINTR) return error(errno_text("poll"));
    }
  }

  int fd_;
  std::chrono::milliseconds io_timeout_;
  Clock::time_point deadline_;
  std::stop_token stop_;
  StopWake woken_;
  char buf_[kReadBufferSize];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

bool origin_allowed(const BridgeConfig& config, const std::string& origin) {
  return std::find(config.allowed_origins.begin(), config.allowed_origins.end(), origin) !=
         config.allowed_origins.end();
}

bool host_allowed(const BridgeConfig& config, const std::optional<std::string>& host) {
  if (!host) return false;
  const std::string h = text::to_lower(*host);
  const std::string port = std::to_string(config.port);
  return h == "127.0.0.1:" + port || h == "localhost:" + port;
}

}  // namespace

Status bridge_connection(const AppHandle& app, int fd, const BridgeConfig& config,
                         std::stop_token stop) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return error(errno_text("setting the connection's time-outs"));
  }
  Connection conn(fd, config, std::move(stop));

  RequestHead head;
  std::size_t budget = kHeadLimit;
  std::string line;
  Result<bool> whole = conn.read_line(line, budget);
  if (!whole.ok()) return whole.error();
  read_request_line(line, head);
  while (*whole) {
    line.clear();
    whole = conn.read_line(line, budget);
    if (!whole.ok()) return whole.error();
    if (!read_header_line(line, head)) break;
  }

  auto answer = [&](int status, std::string_view body, std::optional<std::string_view> origin) {
    Status written = conn.write_all(http_response_bytes(status, body, origin));
    if (written) conn.finish();
    return written;
  };

  std::optional<std::string_view> allow_origin;
  if (head.origin) {
    if (!origin_allowed(config, *head.origin)) return answer(403, "", std::nullopt);
    allow_origin = *head.origin;
  }
  if (!host_allowed(config, head.host)) return answer(403, "", allow_origin);
  if (head.content_length > kBodyLimit) return answer(413, kTooLargeBody, allow_origin);

  std::string body;
  if (Status read = conn.read_body(body, static_cast<std::size_t>(head.content_length)); !read) {
    return read;
  }
  const SplitTarget target = split_target(head.target);
  const BridgeAnswer routed =
      route_bridge_request(app, {head.method, target.path, target.query, body});
  return answer(routed.status, routed.body, allow_origin);
}

}  // namespace quorbel::bridge
