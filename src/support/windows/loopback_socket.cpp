// The loopback servers' sockets on Winsock, waited on with WSAPoll.
#include "support/loopback_socket.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "support/windows/winsock.h"

namespace quorbel::net {
namespace {

Error system_failure() { return error(std::system_category().message(::WSAGetLastError())); }

}  // namespace

Result<UniqueFd> listen_on_loopback(std::uint16_t port, int backlog) {
  if (!winsock::started()) return winsock::failed("WSAStartup");
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return winsock::failed("socket");
  UniqueFd fd = winsock::adopt(s);
  if (!fd.valid()) return error("socket: Too many open files");
  // Windows' SO_REUSEADDR would let another program take over a port in use; without it
  // a restarted listener binds beside its old connections in TIME_WAIT all the same.
  // Exclusive use keeps any other socket off the port while this one listens.
  const BOOL one = TRUE;
  (void)::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
                     sizeof one);
  const sockaddr_in addr = winsock::loopback_address(port);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return winsock::failed("bind");
  }
  if (::listen(s, backlog) != 0) return winsock::failed("listen");
  return fd;
}

Result<std::uint16_t> local_port(int fd) {
  sockaddr_in addr{};
  int len = sizeof addr;
  if (::getsockname(winsock::socket_of(fd), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return winsock::failed("getsockname");
  }
  return static_cast<std::uint16_t>(::ntohs(addr.sin_port));
}

int largest_backlog() { return SOMAXCONN; }

Result<std::size_t> wait_until_ready(std::span<WaitFor> sockets,
                                     std::chrono::steady_clock::duration timeout) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  const int wait_ms = static_cast<int>(std::clamp<std::int64_t>(ms, 0, 1'000'000'000));
  // WSAPoll refuses an empty set, so absent sockets (as poll's negative descriptors)
  // are left out of it.
  std::vector<WSAPOLLFD> polled;
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    sockets[i].ready = false;
    const SOCKET s = winsock::socket_of(sockets[i].fd);
    if (s == INVALID_SOCKET) continue;
    const SHORT events = sockets[i].awaiting == Awaiting::Send ? POLLWRNORM : POLLRDNORM;
    polled.push_back(WSAPOLLFD{s, events, 0});
    index.push_back(i);
  }
  if (polled.empty()) {
    ::Sleep(static_cast<DWORD>(wait_ms));
    return std::size_t{0};
  }
  const int n = ::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), wait_ms);
  if (n == SOCKET_ERROR) {
    if (::WSAGetLastError() == WSAEINTR) return std::size_t{0};
    return system_failure();
  }
  for (std::size_t k = 0; k < polled.size(); ++k) {
    sockets[index[k]].ready =
        (polled[k].revents & (POLLRDNORM | POLLWRNORM | POLLHUP | POLLERR)) != 0;
  }
  return static_cast<std::size_t>(std::ranges::count_if(sockets, &WaitFor::ready));
}

Result<std::optional<UniqueFd>, AcceptError> accept_connection(int listener) {
  const SOCKET s = ::accept(winsock::socket_of(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    const int code = ::WSAGetLastError();
    // WSAECONNRESET: the client gave up while its connection waited.
    if (code == WSAEWOULDBLOCK || code == WSAECONNRESET || code == WSAEINTR) {
      return std::optional<UniqueFd>();
    }
    return AcceptError{system_failure().text, code == WSAEMFILE || code == WSAENOBUFS};
  }
  UniqueFd conn = winsock::adopt(s);
  // The C runtime's descriptors ran out: the connection is closed, and the next one
  // finds room once another connection is.
  if (!conn.valid()) return AcceptError{"Too many open files", true};
  return std::optional<UniqueFd>(std::move(conn));
}

Result<std::optional<std::size_t>> receive_now(int fd, std::span<char> into) {
  const int want = static_cast<int>(std::min<std::size_t>(into.size(), 1 << 30));
  const int n = ::recv(winsock::socket_of(fd), into.data(), want, 0);
  if (n != SOCKET_ERROR) return std::optional<std::size_t>(static_cast<std::size_t>(n));
  const int code = ::WSAGetLastError();
  if (code == WSAEWOULDBLOCK || code == WSAEINTR) return std::optional<std::size_t>();
  return system_failure();
}

Result<std::size_t> send_now(int fd, std::string_view bytes) {
  const int want = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
  const int n = ::send(winsock::socket_of(fd), bytes.data(), want, 0);
  if (n != SOCKET_ERROR) return static_cast<std::size_t>(n);
  const int code = ::WSAGetLastError();
  if (code == WSAEWOULDBLOCK || code == WSAEINTR) return std::size_t{0};
  return system_failure();
}

void end_sending(int fd) { (void)::shutdown(winsock::socket_of(fd), SD_SEND); }

}  // namespace quorbel::net
