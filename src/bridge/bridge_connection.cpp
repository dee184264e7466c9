#include "bridge/bridge_connection.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "bridge/http_response.h"
#include "support/text.h"

namespace quorbel::bridge {
namespace {

using Clock = BridgeExchange::Clock;

// How long the answered connection is drained before it is closed (see Phase::Draining).
constexpr std::chrono::milliseconds kDrainTime{100};
// The longest single poll of bridge_connection, so a stop request is seen soon.
constexpr std::chrono::milliseconds kStopCheck{200};

std::string errno_text(std::string_view what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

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

BridgeExchange::BridgeExchange(int fd, const BridgeConfig& config, Clock::time_point accepted)
    : fd_(fd), config_(config), until_(accepted + config.request_deadline) {}

short BridgeExchange::events() const {
  switch (phase_) {
    case Phase::Reading:
    case Phase::Draining: return POLLIN;
    case Phase::Writing: return POLLOUT;
    case Phase::Ready:
    case Phase::Done: return 0;
  }
  return 0;
}

BridgeRequest BridgeExchange::request() const {
  const net::RequestHead& head = reader_.head();
  const net::SplitTarget target = net::split_target(head.target);
  return BridgeRequest{head.method, target.path, target.query, reader_.body()};
}

void BridgeExchange::on_events(short revents, Clock::time_point now) {
  if (phase_ == Phase::Writing) {
    if ((revents & (POLLOUT | POLLERR | POLLHUP)) != 0) write_some(now);
  } else if ((revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
    receive(now);
  }
}

void BridgeExchange::expire(Clock::time_point now) {
  if (now < until_) return;
  switch (phase_) {
    case Phase::Reading: fail("request deadline passed"); break;
    case Phase::Writing: fail("write timed out"); break;
    case Phase::Draining: phase_ = Phase::Done; break;
    case Phase::Ready:
    case Phase::Done: break;
  }
}

void BridgeExchange::abandon(std::string why) {
  if (phase_ != Phase::Done) fail(std::move(why));
}

void BridgeExchange::fail(std::string why) {
  outcome_ = error(std::move(why));
  phase_ = Phase::Done;
}

// Reads until the socket has nothing more for now, or the exchange needs no more (the
// head and the body are bounded).
void BridgeExchange::receive(Clock::time_point now) {
  char buf[kReadBufferSize];
  while (phase_ == Phase::Reading || phase_ == Phase::Draining) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (phase_ == Phase::Draining) {
        phase_ = Phase::Done;
      } else {
        fail(errno_text(reader_.state() == net::RequestReader::State::Body ? "body read" : "read"));
      }
      return;
    }
    if (n == 0) {
      // The client has ended its side: what it sent is all there is.
      if (phase_ == Phase::Reading) {
        reader_.end_of_stream();
        settle_request(now);
      } else {
        phase_ = Phase::Done;
      }
      return;
    }
    // Drained bytes are thrown away, one buffer per wake-up, so a client that keeps
    // sending cannot hold the thread; the drain ends at its time.
    if (phase_ == Phase::Draining) return;
    received_ += static_cast<std::uint64_t>(n);
    reader_.take(std::string_view(buf, static_cast<std::size_t>(n)));
    settle_request(now);
  }
}

// Acts on what the reader has made of the request so far. The head is judged once, as
// soon as it is in: a refused request is answered without waiting for its body.
void BridgeExchange::settle_request(Clock::time_point now) {
  using State = net::RequestReader::State;
  if (reader_.state() == State::HeadTooLarge) return fail(reader_.failure());
  if (!reader_.head_complete()) return;
  if (!head_checked_) {
    head_checked_ = true;
    const net::RequestHead& head = reader_.head();
    if (head.origin && !origin_allowed(config_, *head.origin)) return respond(403, "", now);
    if (!host_allowed(config_, head.host)) return respond(403, "", now);
    if (reader_.state() == State::BodyTooLarge) return respond(413, kTooLargeBody, now);
  }
  if (reader_.state() == State::BodyCut) return fail(reader_.failure());
  if (reader_.state() == State::Complete) phase_ = Phase::Ready;
}

void BridgeExchange::answer(const BridgeAnswer& answer, Clock::time_point now) {
  if (phase_ != Phase::Ready) return;
  respond(answer.status, answer.body, now);
}

void BridgeExchange::respond(int status, std::string_view body, Clock::time_point now) {
  const std::optional<std::string>& origin = reader_.head().origin;
  std::optional<std::string_view> allow_origin;
  if (origin && origin_allowed(config_, *origin)) allow_origin = *origin;
  out_ = http_response_bytes(status, body, allow_origin);
  written_ = 0;
  phase_ = Phase::Writing;
  until_ = now + config_.write_timeout;
  write_some(now);
}

void BridgeExchange::write_some(Clock::time_point now) {
  while (written_ < out_.size()) {
    const ssize_t n =
        ::send(fd_, out_.data() + written_, out_.size() - written_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      return fail(errno_text("write"));
    }
    written_ += static_cast<std::size_t>(n);
  }
  // Ends our side and reads what the client still sends, briefly, before the socket is
  // closed: closing with unread input resets the connection, and the client could lose
  // the answer it was just given (a 413 arrives while its body is still being sent).
  (void)::shutdown(fd_, SHUT_WR);
  phase_ = Phase::Draining;
  until_ = now + kDrainTime;
  receive(now);
}

Status bridge_connection(const BridgeDeps& deps, int fd, const BridgeConfig& config,
                         std::stop_token stop) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return error(errno_text("making the connection non-blocking"));
  }
  BridgeExchange exchange(fd, config, Clock::now());
  exchange.on_events(POLLIN, Clock::now());
  while (!exchange.done()) {
    if (exchange.ready()) {
      exchange.answer(route_bridge_request(deps, exchange.request()), Clock::now());
      continue;
    }
    if (stop.stop_requested()) {
      exchange.abandon("the bridge is stopping");
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= exchange.deadline()) {
      exchange.expire(now);
      continue;
    }
    const auto slice = std::min<Clock::duration>(exchange.deadline() - now, kStopCheck);
    pollfd p{fd, exchange.events(), 0};
    const int r = ::poll(
        &p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
    if (r < 0 && errno != EINTR) {
      exchange.abandon(errno_text("poll"));
    } else if (r > 0) {
      exchange.on_events(p.revents, Clock::now());
    }
  }
  return exchange.outcome();
}

}  // namespace quorbel::bridge
