#include "bridge/meet_bridge.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bridge/bridge_connection.h"
#include "support/log.h"
#include "support/loopback_socket.h"
#include "support/stop_wake.h"
#include "support/unique_fd.h"

namespace quorbel::bridge {
namespace {

constexpr std::string_view kTarget = "merlisk::bridge";

}  // namespace

Result<BridgeSocket> BridgeSocket::listen_on(std::uint16_t port) {
  // The bridge closes its connections first, so they linger in TIME_WAIT on its side; the
  // listener's SO_REUSEADDR lets a restarted program listen again.
  auto fd = net::listen_on_loopback(port, 16);
  if (!fd) return fd.error();
  return BridgeSocket(*fd);
}

BridgeSocket& BridgeSocket::operator=(BridgeSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

BridgeSocket::~BridgeSocket() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::uint16_t> BridgeSocket::local_port() const { return net::local_port(fd_); }

void serve_meet_bridge(const AppHandle& app, const BridgeSocket& socket, const BridgeConfig& config,
                       std::stop_token stop) {
  // The idle listener sleeps until a client comes or the stop is requested.
  const StopWake woken(stop);
  while (!stop.stop_requested()) {
    pollfd p[2] = {{socket.fd(), POLLIN, 0}, {woken.fd(), POLLIN, 0}};
    if (::poll(p, 2, -1) <= 0 || (p[0].revents & POLLIN) == 0) continue;
    const int raw = ::accept4(socket.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (raw < 0) continue;
    const UniqueFd conn(raw);
    if (Status served = bridge_connection(app, conn.get(), config, stop); !served) {
      log::debug(kTarget, "meet bridge request failed", {{"e", served.error_text()}});
    }
  }
}

void run_meet_bridge(const AppHandle& app, const BridgeConfig& config, std::stop_token stop) {
  auto socket = BridgeSocket::listen_on(config.port);
  if (!socket.ok()) {
    log::warn(kTarget, "meet bridge could not bind; extension inactive",
              {{"e", socket.error_text()}, {"port", static_cast<unsigned>(config.port)}});
    return;
  }
  const auto port = socket->local_port();
  log::info(kTarget, "meet caption bridge listening",
            {{"port", static_cast<unsigned>(port.ok() ? *port : config.port)}});
  serve_meet_bridge(app, *socket, config, std::move(stop));
}

void meet_bridge_listener(AppHandle app, std::stop_token stop) {
  run_meet_bridge(app, default_bridge_config(), std::move(stop));
}

}  // namespace quorbel::bridge
