/*
 * Wraps the system's socket calls so that their outcomes come back as values. A server gets its
 * listener from listen_on_loopback(), waits in wait_until_ready(), then takes connections and
 * bytes with calls that do not block. A signal or an empty queue is no error: it comes back as
 * none or 0, and the caller waits again. Failures are read from errno, so nothing that may change
 * it can stand between a failed call and the helper that reads it.
 */
#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "support/unique_fd.h"

namespace quorbel::net {
namespace {

// errno is copied first, because building the strings may change it.
Error failed(std::string_view step) {
  const int code = errno;
  return error(std::string(step) + ": " + std::strerror(code) + " (os error " +
               std::to_string(code) + ")");
}

Error system_failure() { return error(std::system_category().message(errno)); }

// POSIX lets EAGAIN and EWOULDBLOCK be different numbers, so both are tested.
bool interrupted_or_empty() { return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

Result<UniqueFd> listen_on_loopback(std::uint16_t port, int backlog) {
  // The flags are set as the socket is made, so a child process started by another thread at that
  // moment cannot inherit it.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return failed("socket");
  const int one = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return failed("bind");
  }
  if (::listen(fd.get(), backlog) != 0) return failed("listen");
  return fd;
}

Result<std::uint16_t> local_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return failed("getsockname");
  return static_cast<std::uint16_t>(ntohs(addr.sin_port));
}

int largest_backlog() { return SOMAXCONN; }

Result<std::size_t> wait_until_ready(std::span<WaitFor> sockets,
                                     std::chrono::steady_clock::duration timeout) {
  // Rounded up, since half a millisecond cut to 0 would make poll() return at once and a waiting
  // caller spin.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  std::vector<pollfd> polled;
  polled.reserve(sockets.size());
  for (const WaitFor& s : sockets) {
    const short events = s.awaiting == Awaiting::Send ? POLLOUT : POLLIN;
    // poll() skips a negative descriptor and leaves its revents at 0, so it ends up not ready.
    polled.push_back(pollfd{s.fd, events, 0});
  }
  // A negative timeout would make poll() wait without end, so time already past becomes 0; the
  // upper bound keeps the value within an int.
  const int n = ::poll(polled.data(), polled.size(),
                       static_cast<int>(std::clamp<std::int64_t>(ms, 0, 1'000'000'000)));
  if (n < 0) {
    // Marks left from an earlier round are cleared, so a caller that reads them after a signal
    // does not act on old ones.
    for (WaitFor& s : sockets) s.ready = false;
    if (errno == EINTR) return std::size_t{0};
    return system_failure();
  }
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    // poll() reports POLLHUP and POLLERR unasked; counting them as ready lets the next call on the
    // socket find the end or the error.
    sockets[i].ready = (polled[i].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR)) != 0;
  }
  return static_cast<std::size_t>(std::ranges::count_if(sockets, &WaitFor::ready));
}

Result<std::optional<UniqueFd>, AcceptError> accept_connection(int listener) {
  // On Linux an accepted socket does not take these flags over from its listener, so they are
  // given again.
  UniqueFd conn(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (conn.valid()) return std::optional<UniqueFd>(std::move(conn));
  if (interrupted_or_empty() || errno == ECONNABORTED) return std::optional<UniqueFd>();
  const bool out_of_room =
      errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
  return AcceptError{system_failure().text, out_of_room};
}

// An empty `into` can give 0 as well, which reads as the peer's end, so pass room for at least one
// byte.
Result<std::optional<std::size_t>> receive_now(int fd, std::span<char> into) {
  const ssize_t n = ::recv(fd, into.data(), into.size(), MSG_DONTWAIT);
  if (n >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(n));
  if (interrupted_or_empty()) return std::optional<std::size_t>();
  return system_failure();
}

Result<std::size_t> send_now(int fd, std::string_view bytes) {
  for (;;) {
    // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE, which by default
    // ends the process. Fewer bytes than given may be taken; the caller sends the rest later.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
    return system_failure();
  }
}

// The descriptor stays open and its owner still has to close it. A failure is ignored, as when the
// peer has already broken the connection.
void end_sending(int fd) { (void)::shutdown(fd, SHUT_WR); }

}  // namespace quorbel::net
