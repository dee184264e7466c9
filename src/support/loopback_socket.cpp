#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quorbel::net {
namespace {

Error failed(std::string_view step) {
  const int code = errno;
  return error(std::string(step) + ": " + std::strerror(code) + " (os error " +
               std::to_string(code) + ")");
}

}  // namespace

Result<int> listen_on_loopback(std::uint16_t port, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed("socket");
  const int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const char* step = nullptr;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    step = "bind";
  } else if (::listen(fd, backlog) != 0) {
    step = "listen";
  }
  if (step == nullptr) return fd;
  Error e = failed(step);
  ::close(fd);
  return e;
}

Result<std::uint16_t> local_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return failed("getsockname");
  return static_cast<std::uint16_t>(ntohs(addr.sin_port));
}

}  // namespace quorbel::net
