#include "bridge/meet_bridge.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/bridge_connection.h"
#include "support/log.h"
#include "support/loopback_socket.h"
#include "support/stop_wake.h"
#include "support/unique_fd.h"

namespace quorbel::bridge {
namespace {

constexpr std::string_view kTarget = "merlisk::bridge";
// How often the listener looks at its stop token when it has no pipe to be woken by.
constexpr int kAcceptPollMs = 200;

}  // namespace

Result<BridgeSocket> BridgeSocket::listen_on(std::uint16_t port) {
  // The bridge closes its connections first, so they linger in TIME_WAIT on its side; a
  // loopback listener binds beside them, so a restarted program listens again. A burst
  // of clients must not overflow the backlog: a refused connection is only tried again a
  // second later.
  auto fd = net::listen_on_loopback(port, net::largest_backlog());
  if (!fd) return fd.error();
  return BridgeSocket(std::move(*fd));
}

Result<std::uint16_t> BridgeSocket::local_port() const { return net::local_port(fd_.get()); }

namespace {

struct Slot {
  UniqueFd fd;
  BridgeExchange exchange;
  std::uint64_t round;  // the listener's round that accepted it
};

// How long the listener waits: until `wake`, at most a minute; without one, until a
// socket is ready.
BridgeExchange::Clock::duration wait_time(BridgeExchange::Clock::time_point now,
                                          std::optional<BridgeExchange::Clock::time_point> wake) {
  using Clock = BridgeExchange::Clock;
  if (!wake) return Clock::duration::max();
  if (*wake <= now) return Clock::duration::zero();
  return std::min<Clock::duration>(*wake - now, std::chrono::minutes(1));
}

}  // namespace

void serve_meet_bridge(const BridgeDeps& deps, const BridgeSocket& socket,
                       const BridgeConfig& config, std::stop_token stop) {
  using Clock = BridgeExchange::Clock;
  const StopWake signal(stop);
  const std::size_t limit = std::max<std::size_t>(config.max_connections, 1);

  std::deque<std::unique_ptr<Slot>> slots;  // in accept order
  std::vector<net::WaitFor> polled;
  // While the process has no descriptor left, the backlog is left alone for a moment
  // instead of being polled (it would stay readable and spin the thread).
  std::optional<Clock::time_point> accept_paused_until;

  // Routes a request that is in and answers it; logs how an exchange failed. Requests
  // are routed here, on this one thread, one at a time and in the order they came in.
  auto settle = [&](Slot& slot) {
    if (slot.exchange.ready()) {
      slot.exchange.answer(route_bridge_request(deps, slot.exchange.request()), Clock::now());
    }
    if (slot.exchange.done() && !slot.exchange.outcome()) {
      log::debug(kTarget, "meet bridge request failed",
                 {{"e", slot.exchange.outcome().error_text()}});
    }
  };
  // The connection that gives way to a newer one: of those still sending their request,
  // the one that has sent the fewest bytes (the oldest among equals), else the oldest of
  // the rest. What a client has sent, not how long ago it last sent, tells one that is
  // coming in from one that holds a place for nothing: a request whose body is a moment
  // behind its head has sent more than any silent or half-begun client, though a flood
  // that came after its head looks less idle. A client that sends on only to keep its
  // place still ends at its request's deadline. One accepted in this round never gives
  // way, so each gets at least one look at what it sent; when it is the one that would,
  // none does and the backlog waits for the next round. The end of `slots` when none
  // gives way.
  std::uint64_t round = 0;
  auto giving_way = [&] {
    auto earlier = [&](const std::unique_ptr<Slot>& s) { return s->round < round; };
    auto victim = slots.end();
    for (auto it = slots.begin(); it != slots.end(); ++it) {
      const BridgeExchange& exchange = (*it)->exchange;
      if (!exchange.reading()) continue;
      if (victim == slots.end() || exchange.received() < (*victim)->exchange.received()) {
        victim = it;
      }
    }
    if (victim == slots.end()) victim = std::find_if(slots.begin(), slots.end(), earlier);
    return victim != slots.end() && earlier(*victim) ? victim : slots.end();
  };

  while (!stop.stop_requested()) {
    ++round;
    Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> wake;
    if (signal.fd() < 0) wake = now + std::chrono::milliseconds(kAcceptPollMs);
    if (accept_paused_until && *accept_paused_until <= now) accept_paused_until.reset();
    if (accept_paused_until) {
      wake = wake ? std::min(*wake, *accept_paused_until) : *accept_paused_until;
    }
    polled.clear();
    polled.push_back(net::WaitFor{accept_paused_until ? -1 : socket.fd()});
    polled.push_back(net::WaitFor{signal.fd()});  // a negative fd is passed over
    for (const auto& slot : slots) {
      polled.push_back(net::WaitFor{slot->fd.get(), slot->exchange.awaiting()});
      wake = wake ? std::min(*wake, slot->exchange.deadline()) : slot->exchange.deadline();
    }
    const Result<std::size_t> ready = net::wait_until_ready(polled, wait_time(now, wake));
    if (!ready) {
      log::warn(kTarget, "meet bridge stopped", {{"e", ready.error_text()}});
      return;
    }
    if (stop.stop_requested()) return;
    now = Clock::now();

    for (std::size_t i = 0; i < slots.size(); ++i) {
      Slot& slot = *slots[i];
      if (polled[2 + i].ready) slot.exchange.on_ready(now);
      slot.exchange.expire(now);
      settle(slot);
    }
    std::erase_if(slots, [](const std::unique_ptr<Slot>& s) { return s->exchange.done(); });

    if (!polled[0].ready) continue;
    // Takes what waits in the backlog, a bounded batch per round so that the open
    // connections are read in between; what finds no room stays in the backlog for the
    // next round. A request sent along with its connection is read and answered at once.
    for (std::size_t accepted = 0; accepted < limit; ++accepted) {
      auto victim = slots.end();
      if (slots.size() >= limit) {
        victim = giving_way();
        if (victim == slots.end()) break;
      }
      auto taken = net::accept_connection(socket.fd());
      if (!taken) {
        if (taken.error().out_of_room) {
          if (victim == slots.end()) victim = giving_way();
          if (victim != slots.end()) {
            slots.erase(victim);
            continue;
          }
          accept_paused_until = Clock::now() + std::chrono::milliseconds(kAcceptPollMs);
        }
        break;
      }
      if (!*taken) break;  // the backlog is empty, or the client left before it was taken
      UniqueFd conn = std::move(**taken);
      if (victim != slots.end()) slots.erase(victim);
      now = Clock::now();
      const int fd = conn.get();
      auto slot =
          std::make_unique<Slot>(Slot{std::move(conn), BridgeExchange(fd, config, now), round});
      slot->exchange.on_ready(now);
      settle(*slot);
      if (!slot->exchange.done()) slots.push_back(std::move(slot));
    }
  }
}

void run_meet_bridge(const BridgeDeps& deps, const BridgeConfig& config, std::stop_token stop) {
  auto socket = BridgeSocket::listen_on(config.port);
  if (!socket.ok()) {
    log::warn(kTarget, "meet bridge could not bind; extension inactive",
              {{"e", socket.error_text()}, {"port", static_cast<unsigned>(config.port)}});
    return;
  }
  const auto port = socket->local_port();
  log::info(kTarget, "meet caption bridge listening",
            {{"port", static_cast<unsigned>(port.ok() ? *port : config.port)}});
  serve_meet_bridge(deps, *socket, config, std::move(stop));
}

void meet_bridge_listener(const BridgeDeps& deps, std::stop_token stop) {
  run_meet_bridge(deps, default_bridge_config(), std::move(stop));
}

}  // namespace quorbel::bridge
