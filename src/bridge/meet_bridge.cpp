#include "bridge/meet_bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
  // The bridge closes its connections first, so they linger in TIME_WAIT on its side; the
  // listener's SO_REUSEADDR lets a restarted program listen again. A burst of clients
  // must not overflow the backlog: a refused connection is only tried again a second
  // later.
  auto fd = net::listen_on_loopback(port, SOMAXCONN);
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

int poll_timeout_ms(BridgeExchange::Clock::time_point now,
                    std::optional<BridgeExchange::Clock::time_point> wake) {
  if (!wake) return -1;
  if (*wake <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
  return static_cast<int>(std::min<std::int64_t>(ms, 60'000));
}

}  // namespace

void serve_meet_bridge(const BridgeDeps& deps, const BridgeSocket& socket,
                       const BridgeConfig& config, std::stop_token stop) {
  using Clock = BridgeExchange::Clock;
  const StopWake signal(stop);
  const int flags = ::fcntl(socket.fd(), F_GETFL);
  if (flags >= 0) (void)::fcntl(socket.fd(), F_SETFL, flags | O_NONBLOCK);
  const std::size_t limit = std::max<std::size_t>(config.max_connections, 1);

  std::deque<std::unique_ptr<Slot>> slots;  // in accept order
  std::vector<pollfd> polled;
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
    polled.push_back(pollfd{accept_paused_until ? -1 : socket.fd(), POLLIN, 0});
    polled.push_back(pollfd{signal.fd(), POLLIN, 0});  // a negative fd is skipped
    for (const auto& slot : slots) {
      polled.push_back(pollfd{slot->fd.get(), slot->exchange.events(), 0});
      wake = wake ? std::min(*wake, slot->exchange.deadline()) : slot->exchange.deadline();
    }
    const int n = ::poll(polled.data(), polled.size(), poll_timeout_ms(now, wake));
    if (n < 0 && errno != EINTR) {
      log::warn(kTarget, "meet bridge stopped", {{"e", std::string(std::strerror(errno))}});
      return;
    }
    if (stop.stop_requested()) return;
    now = Clock::now();

    for (std::size_t i = 0; i < slots.size(); ++i) {
      Slot& slot = *slots[i];
      if (n > 0 && polled[2 + i].revents != 0) slot.exchange.on_events(polled[2 + i].revents, now);
      slot.exchange.expire(now);
      settle(slot);
    }
    std::erase_if(slots, [](const std::unique_ptr<Slot>& s) { return s->exchange.done(); });

    if (n <= 0 || (polled[0].revents & POLLIN) == 0) continue;
    // Takes what waits in the backlog, a bounded batch per round so that the open
    // connections are read in between; what finds no room stays in the backlog for the
    // next round. A request sent along with its connection is read and answered at once.
    for (std::size_t accepted = 0; accepted < limit; ++accepted) {
      auto victim = slots.end();
      if (slots.size() >= limit) {
        victim = giving_way();
        if (victim == slots.end()) break;
      }
      UniqueFd conn(::accept4(socket.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (conn.get() < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          if (victim == slots.end()) victim = giving_way();
          if (victim != slots.end()) {
            slots.erase(victim);
            continue;
          }
          accept_paused_until = Clock::now() + std::chrono::milliseconds(kAcceptPollMs);
        }
        break;  // the backlog is empty, or the client left before it was taken
      }
      if (victim != slots.end()) slots.erase(victim);
      now = Clock::now();
      const int fd = conn.get();
      auto slot =
          std::make_unique<Slot>(Slot{std::move(conn), BridgeExchange(fd, config, now), round});
      slot->exchange.on_events(POLLIN, now);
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
