// What the loopback socket tests of both platforms do the same way: a wait for one
// socket, a receive that must not fail, a connection accepted from a client of the
// platform's own calls, and filling a connection until no more fits, then reading it
// until there is room again.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "support/loopback_socket.h"
#include "test_env/deadline.h"
#include "test_env/wait_until.h"

namespace quorbel::net::testing {

// Waits for `fd` alone; whether it became ready.
inline bool ready(int fd, std::chrono::milliseconds timeout,
                  Awaiting awaiting = Awaiting::Receive) {
  WaitFor one{fd, awaiting};
  const Result<std::size_t> n = wait_until_ready(std::span(&one, 1), timeout);
  EXPECT_TRUE(n.ok()) << n.error_text();
  return n.ok() && *n == 1 && one.ready;
}

// What a receive that does not fail gave.
inline std::optional<std::size_t> received(int fd, std::span<char> into) {
  const Result<std::optional<std::size_t>> n = receive_now(fd, into);
  EXPECT_TRUE(n.ok()) << n.error_text();
  return n.value_or(std::nullopt);
}

// A listener with one connection accepted, and the client that made it.
template <class Client>
struct Connected {
  UniqueFd listener;
  Client client;
  UniqueFd conn;
};

// Listens on a port the system picks, has `connect(port)` make a client of it, and
// accepts that client's connection.
template <class Connect>
auto connect_one(Connect connect) {
  Connected<decltype(connect(std::uint16_t{}))> c;
  auto listener = listen_on_loopback(0, largest_backlog());
  EXPECT_TRUE(listener.ok()) << listener.error_text();
  if (!listener) return c;
  c.listener = std::move(*listener);
  c.client = connect(*local_port(c.listener.get()));
  EXPECT_TRUE(ready(c.listener.get(), test::deadline(std::chrono::seconds(2))));
  auto accepted = accept_connection(c.listener.get());
  EXPECT_TRUE(accepted.ok()) << accepted.error().text;
  if (accepted && *accepted) c.conn = std::move(**accepted);
  return c;
}

// Sends on `fd`, whose peer does not read, until a send takes nothing: each returns at
// once, and none fails.
inline ::testing::AssertionResult fill_until_no_room(int fd) {
  const std::string block(64 * 1024, 'x');
  std::size_t queued = 0;
  for (;;) {
    const Result<std::size_t> n = send_now(fd, block);
    if (!n) return ::testing::AssertionFailure() << "a send failed: " << n.error_text();
    if (*n == 0) return ::testing::AssertionSuccess();
    queued += *n;
    if (queued > (256u << 20)) return ::testing::AssertionFailure() << "the sends never filled it";
  }
}

// Has the peer of a filled `fd` read with `read_some` (what it read, 0 for nothing now)
// until `fd` has room to send again: the bytes it read.
template <class ReadSome>
std::size_t read_until_room(int fd, ReadSome read_some) {
  std::size_t read = 0;
  EXPECT_TRUE(test::wait_until(
      [&] {
        for (std::size_t n = 0; (n = read_some()) > 0;) read += n;
        return ready(fd, std::chrono::milliseconds(0), Awaiting::Send);
      },
      "room to send once the peer reads"));
  return read;
}

}  // namespace quorbel::net::testing
