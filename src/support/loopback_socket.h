// Listening TCP sockets on the loopback interface, for the program's own local servers
// whose bytes on the wire are fixed (the caption bridge, the sign-in callback), and the
// few calls that serve their connections: wait, accept, receive, send, end.
//
// Threads: every call may be made from any thread; a socket is used by one at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "support/result.h"
#include "support/unique_fd.h"

namespace quorbel::net {

// A socket bound to 127.0.0.1:`port` (0: the system picks) and listening with `backlog`;
// the caller owns it. SO_REUSEADDR lets a restarted listener bind
// while its old connections linger in TIME_WAIT; two live listeners still never share a
// port. The error names the step that failed
// ("bind: Address already in use (os error 98)").
Result<UniqueFd> listen_on_loopback(std::uint16_t port, int backlog);

// The port a bound socket has; the error names getsockname.
Result<std::uint16_t> local_port(int fd);

// The longest backlog of waiting connections the system allows.
int largest_backlog();

// A socket to wait on, and whether it became ready: a connection or bytes to take, or
// the peer's end or a failure, so that the next accept or receive does not wait.
struct WaitFor {
  int fd = -1;
  bool ready = false;
};

// Waits until one of `sockets` is ready or `timeout` (taken up to whole milliseconds)
// has passed, and marks those that are: their number, 0 when the time passed or a signal
// came first. The error is the system's description.
Result<std::size_t> wait_until_ready(std::span<WaitFor> sockets,
                                     std::chrono::steady_clock::duration timeout);

// The next connection waiting on `listener` (not inherited by a child process); none
// when there is none to take after all (its client gave up first, or a signal came). The
// error is the system's description ("Too many open files").
Result<std::optional<UniqueFd>> accept_connection(int listener);

// Reads what `fd` has ready into `into`, without waiting: the number of bytes, 0 once the
// peer has ended its side or the connection has failed; none when nothing is there yet
// or a signal came first.
std::optional<std::size_t> receive_now(int fd, std::span<char> into);

// Sends what of `bytes` fits without waiting (a peer that has gone raises no signal): the
// number of bytes sent, 0 when none fit or the connection has failed.
std::size_t send_now(int fd, std::string_view bytes);

// Ends this side of the connection: the peer reads to its end and may still send.
void end_sending(int fd);

}  // namespace quorbel::net
