// The client side on Winsock: each socket is handed to a C runtime descriptor, which
// closes it (support/windows/winsock.h).
#include "../bridge_client.h"

#include <io.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <span>

#include "support/loopback_socket.h"

namespace quorbel::bridge::testing {

namespace {

SOCKET socket_of(int fd) { return static_cast<SOCKET>(::_get_osfhandle(fd)); }

}  // namespace

int connect_to(std::uint16_t port, std::chrono::milliseconds receive_timeout) {
  // The library's first listener starts Winsock; a client made before any needs it too.
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return -1;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = ::htons(port);
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::closesocket(s);
    return -1;
  }
  const int fd = ::_open_osfhandle(static_cast<intptr_t>(s), 0);
  if (fd < 0) {
    ::closesocket(s);
    return -1;
  }
  set_receive_timeout(fd, receive_timeout);
  return fd;
}

std::string read_to_end(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const int n = ::recv(socket_of(fd), buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = ::send(socket_of(fd), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void set_receive_timeout(int fd, std::chrono::milliseconds t) {
  const DWORD ms = static_cast<DWORD>(t.count());
  ::setsockopt(socket_of(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
               sizeof ms);
}

void end_sending(int fd) { ::shutdown(socket_of(fd), SD_SEND); }

bool closed_by_peer(int fd) {
  char c;
  const int n = ::recv(socket_of(fd), &c, 1, 0);
  return n == 0 || (n < 0 && ::WSAGetLastError() == WSAECONNRESET);
}

void close_client(int fd) { ::_close(fd); }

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
