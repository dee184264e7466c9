// Listening TCP sockets on the loopback interface, for the program's own local servers
// whose bytes on the wire are fixed (the caption bridge, the sign-in callback).
//
// Threads: both calls may be made from any thread.
#pragma once

#include <cstdint>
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

}  // namespace quorbel::net
