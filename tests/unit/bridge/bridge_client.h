// The client side of the bridge's tests. The plain calls are test_env's
// (loopback_client_os.h); the receive time-out, the end of the peer and the connected pair
// are in the platform's own socket calls (bridge_client.cpp; windows/bridge_client.cpp on
// Winsock). Sockets are descriptors, as support/loopback_socket.h hands them around.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "loopback_client_os.h"

namespace quorbel::bridge::testing {

// Receives on `fd` wait at most `t`.
void set_receive_timeout(int fd, std::chrono::milliseconds t);

// A client connection to 127.0.0.1:port whose receives wait at most `receive_timeout`; -1
// when it cannot connect.
inline int connect_to(std::uint16_t port, std::chrono::milliseconds receive_timeout) {
  const int fd = test::os::connect_loopback(port);
  if (fd >= 0) set_receive_timeout(fd, receive_timeout);
  return fd;
}

// Everything the peer sends until it closes; what came before a reset too.
inline std::string read_to_end(int fd) { return test::os::receive_to_end(fd); }

inline void send_all(int fd, std::string_view bytes) { test::os::send_bytes(fd, bytes); }

// Ends the client's sending: the peer reads to the end of the stream.
inline void end_sending(int fd) { test::os::end_sending(fd); }

inline void close_client(int fd) { test::os::close_socket(fd); }

// True when the peer has closed the connection: the client reads the end of the stream
// (or a reset) before its receive time-out.
bool closed_by_peer(int fd);

// Two connected ends: [0] the client, whose receives wait at most `receive_timeout`, and
// [1] the end a bridge connection is served on. False when none could be made.
bool connected_pair(int ends[2], std::chrono::milliseconds receive_timeout);

}  // namespace quorbel::bridge::testing
