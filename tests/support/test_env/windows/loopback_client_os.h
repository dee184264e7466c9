// A plain client of a loopback server, in Winsock calls (posix/loopback_client_os.h is the
// other side). Each socket is handed to a C runtime descriptor, which closes it, as
// support/loopback_socket.h has them.
#pragma once

#include <io.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quorbel::test::os {

inline SOCKET socket_of(int fd) { return static_cast<SOCKET>(::_get_osfhandle(fd)); }

// A blocking connection to 127.0.0.1:port; -1 when none can be made.
inline int connect_loopback(std::uint16_t port) {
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
  if (fd < 0) ::closesocket(s);
  return fd;
}

// Sends all of `bytes` unless the connection fails first.
inline void send_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = ::send(socket_of(fd), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

inline void end_sending(int fd) { ::shutdown(socket_of(fd), SD_SEND); }

// What the peer sends until it closes; what came before a reset too.
inline std::string receive_to_end(int fd) {
  std::string out;
  char buf[1024];
  for (int n; (n = ::recv(socket_of(fd), buf, sizeof buf, 0)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  return out;
}

inline void close_socket(int fd) { ::_close(fd); }

}  // namespace quorbel::test::os
