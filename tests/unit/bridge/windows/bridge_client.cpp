// The client side on Winsock: each socket is handed to a C runtime descriptor, which
// closes it (support/windows/winsock.h).
#include "../bridge_client.h"

#include <io.h>
#include <winsock2.h>

#include <span>

#include "support/loopback_socket.h"

namespace quorbel::bridge::testing {

void set_receive_timeout(int fd, std::chrono::milliseconds t) {
  const DWORD ms = static_cast<DWORD>(t.count());
  ::setsockopt(test::os::socket_of(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
               sizeof ms);
}

bool closed_by_peer(int fd) {
  char c;
  const int n = ::recv(test::os::socket_of(fd), &c, 1, 0);
  return n == 0 || (n < 0 && ::WSAGetLastError() == WSAECONNRESET);
}

// Winsock has no socket pair: a listener of the system's choosing takes one connection.
bool connected_pair(int ends[2], std::chrono::milliseconds receive_timeout) {
  auto listener = net::listen_on_loopback(0, 1);
  if (!listener) return false;
  auto port = net::local_port(listener->get());
  if (!port) return false;
  ends[0] = connect_to(*port, receive_timeout);
  if (ends[0] < 0) return false;
  net::WaitFor waiting{listener->get()};
  auto ready = net::wait_until_ready(std::span(&waiting, 1), receive_timeout);
  if (ready && *ready == 1) {
    auto accepted = net::accept_connection(listener->get());
    if (accepted && *accepted) {
      ends[1] = (*accepted)->release();
      return true;
    }
  }
  close_client(ends[0]);
  return false;
}

}  // namespace quorbel::bridge::testing
