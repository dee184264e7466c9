// The stop's descriptor on Windows: a UDP socket on the loopback interface connected to
// itself, so that it can be waited on beside the servers' sockets in one WSAPoll (which
// takes sockets only). A stop sends it one datagram; being connected, it takes none from
// any other socket.
#include "support/stop_wake.h"

#include <functional>

#include "support/windows/winsock.h"

namespace quorbel {
namespace {

UniqueFd self_connected_socket() {
  if (!net::winsock::started()) return UniqueFd();
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return UniqueFd();
  UniqueFd fd = net::winsock::adopt(s);
  sockaddr_in addr = net::winsock::loopback_address(0);
  int len = sizeof addr;
  if (!fd.valid() || ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return UniqueFd();
  }
  return fd;
}

}  // namespace

StopWake::StopWake(std::stop_token stop) : fd_(self_connected_socket()) {
  if (fd_.get() < 0) return;
  on_stop_.emplace(std::move(stop), std::function<void()>([this] { signal(); }));
}

StopWake::~StopWake() { on_stop_.reset(); }

void StopWake::signal() const {
  // Only a full buffer can fail, and then a datagram is already waiting.
  (void)::send(net::winsock::socket_of(fd_.get()), "1", 1, 0);
}

}  // namespace quorbel
