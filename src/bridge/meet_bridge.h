// The caption bridge: the HTTP/1.1 listener on 127.0.0.1 through which the companion
// browser extension reports the call state, sends live captions, reads the recording
// state and two settings, and shows the stored meetings. The listener's own thread reads
// up to config.max_connections connections at once, one request each
// (bridge_connection.h), each under a deadline from its accept; when a new connection
// comes beyond that bound, the one still reading that has sent the least is dropped, so
// idle or trickling clients can neither keep a good one waiting nor push out one whose
// request is coming in. The requests themselves are routed one at a time on that thread,
// in the order they are complete (bridge_routes.h).
//
// Threads: meet_bridge_listener is the body of a thread of its own and returns soon
// after its stop is requested. A BridgeSocket belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <stop_token>
#include <utility>

#include "bridge/bridge_config.h"
#include "bridge/bridge_routes.h"
#include "support/result.h"
#include "support/unique_fd.h"

namespace quorbel::bridge {

// A listening TCP socket on 127.0.0.1 (loopback only); closed when destroyed.
class BridgeSocket {
 public:
  // Port 0 lets the system pick one.
  static Result<BridgeSocket> listen_on(std::uint16_t port);

  Result<std::uint16_t> local_port() const;
  int fd() const { return fd_.get(); }

 private:
  explicit BridgeSocket(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Accepts and serves connections until `stop` is requested. A failed accept is ignored;
// a connection that fails is logged at debug level, one dropped for a newer one is not.
void serve_meet_bridge(const BridgeDeps& deps, const BridgeSocket& socket,
                       const BridgeConfig& config, std::stop_token stop);

// Listens on config.port and serves; when the port cannot be opened, logs a warning and
// returns: the program runs on without the bridge.
void run_meet_bridge(const BridgeDeps& deps, const BridgeConfig& config, std::stop_token stop);

// The thread body: run_meet_bridge with default_bridge_config().
void meet_bridge_listener(const BridgeDeps& deps, std::stop_token stop);

}  // namespace quorbel::bridge
