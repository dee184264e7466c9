// Listening TCP sockets on the loopback interface, for the program's own local servers
// whose bytes on the wire are fixed (the caption bridge, the sign-in callback), and the
// few calls that serve their connections: wait, accept, receive, send, end. No call
// waits but wait_until_ready: a listener and its connections never block, so one thread
// can serve many of them.
//
// Threads: every call may be made from any thread; a socket is used by one at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// What a socket is waited on for: a connection or bytes to take, or room to send more.
enum class Awaiting { Receive, Send };

// A socket to wait on, and whether it became ready: what it was waited on for, or the
// peer's end or a failure, so that the next accept, receive or send does not wait. A
// negative `fd` is passed over.
struct WaitFor {
  int fd = -1;
  Awaiting awaiting = Awaiting::Receive;
  bool ready = false;
};

// Waits until one of `sockets` is ready or `timeout` (taken up to whole milliseconds,
// at most about eleven days) has passed, and marks those that are: their number, 0 when
// the time passed or a signal came first. The error is the system's description.
Result<std::size_t> wait_until_ready(std::span<WaitFor> sockets,
                                     std::chrono::steady_clock::duration timeout);

// Why a connection could not be accepted: the system's description ("Too many open
// files"), and whether the process or the system ran out of descriptors or memory for
// it, which closing another connection may cure.
struct AcceptError {
  std::string text;
  bool out_of_room = false;
};

// The next connection waiting on `listener` (not inherited by a child process); none
// when there is none to take (its client gave up first, or a signal came).
Result<std::optional<UniqueFd>, AcceptError> accept_connection(int listener);

// Reads what `fd` has ready into `into`: the number of bytes, 0 once the peer has ended
// its side; none when nothing is there yet or a signal came first. The error is the
// system's description of the failed connection ("Connection reset by peer").
Result<std::optional<std::size_t>> receive_now(int fd, std::span<char> into);

// Sends what of `bytes` fits now (a peer that has gone raises no signal): the number of
// bytes sent, 0 when none fit. The error is the system's description of the failed
// connection.
Result<std::size_t> send_now(int fd, std::string_view bytes);

// Ends this side of the connection: the peer reads to its end and may still send.
void end_sending(int fd);

}  // namespace quorbel::net
