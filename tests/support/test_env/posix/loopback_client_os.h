// A plain client of a loopback server, in POSIX socket calls (windows/loopback_client_os.h
// is the other side). Sockets are descriptors, as support/loopback_socket.h has them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorbel::test::os {

// A blocking connection to 127.0.0.1:port; -1 when none can be made.
inline int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends all of `bytes` unless the connection fails first (a peer that has gone raises no
// signal).
inline void send_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

inline void end_sending(int fd) { ::shutdown(fd, SHUT_WR); }

// What the peer sends until it closes; what came before a reset too.
inline std::string receive_to_end(int fd) {
  std::string out;
  char buf[1024];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0 || (n < 0 && errno == EINTR);) {
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

inline void close_socket(int fd) { ::close(fd); }

}  // namespace quorbel::test::os
