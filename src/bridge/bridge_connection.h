// One connection of the caption bridge: one request read (net::RequestReader) under the
// head cap, the body cap and the request's deadline (counted from the accept, not per
// read); one answer written under its own time-out; then the connection is closed.
//
// In order: the request line and the header lines (at most kHeadLimit bytes together,
// else the connection is closed unanswered); a present Origin that is not allowed gets
// 403 with an empty body; a Host other than 127.0.0.1:<port> or localhost:<port> gets
// 403 (a page reached through DNS rebinding names its own host); a Content-Length over
// kBodyLimit gets 413 before any of the body is read; then the body, the route and the
// answer. A read failure, the deadline or a stop request ends the connection without an
// answer.
//
// A BridgeExchange never blocks: it takes what its socket has ready (through
// support/loopback_socket.h, whose calls never wait) and says what it waits for next,
// so the bridge's one thread can read many connections at once (meet_bridge.h) while it
// still routes their requests one at a time.
//
// Threads: a BridgeExchange belongs to one thread; bridge_connection runs on its
// caller's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

#include "bridge/bridge_config.h"
#include "bridge/bridge_routes.h"
#include "support/http_request_reader.h"
#include "support/loopback_socket.h"
#include "support/result.h"

namespace quorbel::bridge {

class BridgeExchange {
 public:
  using Clock = std::chrono::steady_clock;

  // `fd` is a connected socket the caller keeps open while the exchange lives and closes
  // afterwards.
  BridgeExchange(int fd, const BridgeConfig& config, Clock::time_point accepted);

  int fd() const { return fd_; }
  // What the exchange waits on its socket for: its request (or, once answered, the
  // client's end), or room to write its answer.
  net::Awaiting awaiting() const;
  // When the exchange gives up on its client (or, draining, simply ends).
  Clock::time_point deadline() const { return until_; }
  // Still reading its request: a connection the bridge may drop for a newer one.
  bool reading() const { return phase_ == Phase::Reading; }
  // The bytes of its request taken so far.
  std::uint64_t received() const { return received_; }
  // The whole request is in and waits for route_bridge_request.
  bool ready() const { return phase_ == Phase::Ready; }
  bool done() const { return phase_ == Phase::Done; }
  // Why it ended without (or with a partial) answer; success once answered.
  const Status& outcome() const { return outcome_; }

  // The request of a ready exchange.
  BridgeRequest request() const;
  // Gives a ready exchange its answer and starts writing it.
  void answer(const BridgeAnswer& answer, Clock::time_point now);
  // Its socket is ready for what the exchange waits for, or has ended or failed: takes
  // what the socket has, or writes what fits, as far as the exchange needs it.
  void on_ready(Clock::time_point now);
  // The deadline has passed: the exchange ends.
  void expire(Clock::time_point now);
  // Ends the exchange unanswered with `why`.
  void abandon(std::string why);

 private:
  enum class Phase { Reading, Ready, Writing, Draining, Done };

  void receive(Clock::time_point now);
  void settle_request(Clock::time_point now);
  void respond(int status, std::string_view body, Clock::time_point now);
  void write_some(Clock::time_point now);
  void fail(std::string why);

  int fd_;
  const BridgeConfig& config_;
  Phase phase_ = Phase::Reading;
  Clock::time_point until_;
  Status outcome_;
  net::RequestReader reader_{{kHeadLimit, kBodyLimit}};
  bool head_checked_ = false;
  std::uint64_t received_ = 0;
  std::string out_;
  std::size_t written_ = 0;
};

// Serves the accepted connection `fd` on the calling thread until it is answered or
// given up (the caller keeps and closes it). Fails with the reason when the exchange
// could not be completed.
Status bridge_connection(const BridgeDeps& deps, int fd, const BridgeConfig& config,
                         std::stop_token stop);

}  // namespace quorbel::bridge
