/*
 * Gives the tests bounded waits on a peer, so a connection left open ends in a failed check, not a
 * hang.
 */
#include "bridge_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

namespace quorbel::bridge::testing {

void set_receive_timeout(int fd, std::chrono::milliseconds t) {
  // 1500 ms becomes 1 s and 500000 µs.
  const timeval tv{static_cast<time_t>(t.count() / 1000),
                   static_cast<suseconds_t>((t.count() % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool closed_by_peer(int fd) {
  char c;
  for (;;) {
    // Pending data also gives false, and one byte of it is consumed.
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }
}

bool connected_pair(int ends[2], std::chrono::milliseconds receive_timeout) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  set_receive_timeout(ends[0], receive_timeout);
  return true;
}

}  // namespace quorbel::bridge::testing
