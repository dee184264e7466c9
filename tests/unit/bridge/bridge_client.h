// The client side of the bridge's tests, in the platform's own socket calls
// (bridge_client.cpp; windows/bridge_client.cpp on Winsock). Sockets are descriptors, as
// support/loopback_socket.h hands them around.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorbel::bridge::testing {

// A client connection to 127.0.0.1:port whose receives wait at most `receive_timeout`; -1
// when it cannot connect.
int connect_to(std::uint16_t port, std::chrono::milliseconds receive_timeout);

// Everything the peer sends until it closes; what came before a reset too.
std::string read_to_end(int fd);

void send_all(int fd, std::string_view bytes);

// Receives on `fd` wait at most `t`.
void set_receive_timeout(int fd, std::chrono::milliseconds t);

// Ends the client's sending: the peer reads to the end of the stream.
void end_sending(int fd);

// True when the peer has closed the connection: the client reads the end of the stream
// (or a reset) before its receive time-out.
bool closed_by_peer(int fd);

void close_client(int fd);

// Two connected ends: [0] the client, whose receives wait at most `receive_timeout`, and
// [1] the end a bridge connection is served on. False when none could be made.
bool connected_pair(int ends[2], std::chrono::milliseconds receive_timeout);

}  // namespace quorbel::bridge::testing
