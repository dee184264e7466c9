#include "bridge/bridge_connection.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "bridge/http_response.h"
#include "support/loopback_socket.h"
#include "support/text.h"

namespace quorbel::bridge {
namespace {

using Clock = BridgeExchange::Clock;

// How long the answered connection is drained before it is closed (see Phase::Draining).
constexpr std::chrono::milliseconds kDrainTime{100};
// The longest single poll of bridge_connection, so a stop request is seen soon.
constexpr std::chrono::milliseconds kStopCheck{200};

std::string failure_text(std::string_view what, const std::string& why) {
  return fmt::format("{}: {}", what, why);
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

net::Awaiting BridgeExchange::awaiting() const {
  return phase_ == Phase::Writing ? net::Awaiting::Send : net::Awaiting::Receive;
}

BridgeRequest BridgeExchange::request() const {
  const net::RequestHead& head = reader_.head();
  const net::SplitTarget target = net::split_target(head.target);
  return BridgeRequest{head.method, target.path, target.query, reader_.body()};
}

void BridgeExchange::on_ready(Clock::time_point now) {
  if (phase_ == Phase::Writing) {
    write_some(now);
  } else {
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
    const Result<std::optional<std::size_t>> got = net::receive_now(fd_, buf);
    if (!got) {
      if (phase_ == Phase::Draining) {
        phase_ = Phase::Done;
      } else {
        const bool in_body = reader_.state() == net::RequestReader::State::Body;
        fail(failure_text(in_body ? "body read" : "read", got.error_text()));
      }
      return;
    }
    if (!*got) return;  // nothing more for now
    const std::size_t n = **got;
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
    reader_.take(std::string_view(buf, n));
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
    const Result<std::size_t> n = net::send_now(fd_, std::string_view(out_).substr(written_));
    if (!n) return fail(failure_text("write", n.error_text()));
    if (*n == 0) return;  // no room until the client reads
    written_ += *n;
  }
  // Ends our side and reads what the client still sends, briefly, before the socket is
  // closed: closing with unread input resets the connection, and the client could lose
  // the answer it was just given (a 413 arrives while its body is still being sent).
  net::end_sending(fd_);
  phase_ = Phase::Draining;
  until_ = now + kDrainTime;
  receive(now);
}

Status bridge_connection(const BridgeDeps& deps, int fd, const BridgeConfig& config,
                         std::stop_token stop) {
  BridgeExchange exchange(fd, config, Clock::now());
  exchange.on_ready(Clock::now());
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
    net::WaitFor one{fd, exchange.awaiting()};
    const Result<std::size_t> r = net::wait_until_ready(std::span(&one, 1), slice);
    if (!r) {
      exchange.abandon(failure_text("poll", r.error_text()));
    } else if (one.ready) {
      exchange.on_ready(Clock::now());
    }
  }
  return exchange.outcome();
}

}  // namespace quorbel::bridge
