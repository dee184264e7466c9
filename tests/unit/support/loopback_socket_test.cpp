#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

#include "loopback_socket_checks.h"
#include "test_env/deadline.h"
#include "test_env/no_free_descriptors.h"
#include "test_env/wait_until.h"

namespace quorbel::net {
namespace {

using namespace std::chrono_literals;
using namespace quorbel::net::testing;  // the checks both platforms share

UniqueFd connect_to(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// The connection of a client of plain socket calls.
Connected<UniqueFd> connect_client() { return connect_one(connect_to); }

// One connection through every call a loopback server makes: what a receive gives
// before the client sends, while it sends and once it has ended, tell the three apart.
TEST(LoopbackSocket, ServesAConnectionFromAcceptToTheClientsEnd) {
  auto listener = listen_on_loopback(0, largest_backlog());
  ASSERT_TRUE(listener.ok()) << listener.error_text();
  auto port = local_port(listener->get());
  ASSERT_TRUE(port.ok()) << port.error_text();
  EXPECT_FALSE(ready(listener->get(), 0ms));  // nobody has connected yet
  auto early = accept_connection(listener->get());
  ASSERT_TRUE(early.ok()) << early.error().text;
  EXPECT_FALSE(early->has_value());  // nothing to take: no wait, no failure

  UniqueFd client = connect_to(*port);
  ASSERT_TRUE(ready(listener->get(), test::deadline(2s)));
  auto accepted = accept_connection(listener->get());
  ASSERT_TRUE(accepted.ok()) << accepted.error().text;
  ASSERT_TRUE(accepted->has_value());
  const int conn = (*accepted)->get();

  char buf[16];
  EXPECT_EQ(received(conn, buf), std::nullopt);  // nothing sent yet
  ASSERT_EQ(::send(client.get(), "abc", 3, 0), 3);
  ASSERT_TRUE(ready(conn, test::deadline(2s)));
  ASSERT_EQ(received(conn, buf), std::optional<std::size_t>(3));
  EXPECT_EQ(std::string(buf, 3), "abc");

  const Result<std::size_t> sent = send_now(conn, "answer");
  ASSERT_TRUE(sent.ok()) << sent.error_text();
  EXPECT_EQ(*sent, 6u);
  end_sending(conn);
  std::string got;
  for (;;) {
    const ssize_t n = ::recv(client.get(), buf, sizeof buf, 0);
    ASSERT_GE(n, 0);
    if (n == 0) break;  // our end of sending reached the client
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, "answer");

  client.reset();
  ASSERT_TRUE(ready(conn, test::deadline(2s)));
  EXPECT_EQ(received(conn, buf), std::optional<std::size_t>(0));  // the client's end
}

// A send never waits: once the client has stopped reading, what does not fit is left
// over, the connection is not ready to send, and it is again once the client reads.
TEST(LoopbackSocket, ASendTakesWhatFitsAndTheWaitForRoomEndsWhenTheClientReads) {
  auto c = connect_client();
  ASSERT_TRUE(c.conn.valid());
  ASSERT_TRUE(fill_until_no_room(c.conn.get()));
  EXPECT_FALSE(ready(c.conn.get(), 0ms, Awaiting::Send));

  char buf[64 * 1024];
  EXPECT_GT(read_until_room(c.conn.get(),
                            [&] {
                              const ssize_t n =
                                  ::recv(c.client.get(), buf, sizeof buf, MSG_DONTWAIT);
                              return n > 0 ? static_cast<std::size_t>(n) : 0;
                            }),
            0u);
}

// A connection its client reset fails with the system's description, unlike one it ended.
TEST(LoopbackSocket, AResetConnectionFailsItsReceiveAndItsSend) {
  auto c = connect_client();
  ASSERT_TRUE(c.conn.valid());
  const linger abort_on_close{1, 0};
  ASSERT_EQ(
      ::setsockopt(c.client.get(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close),
      0);
  c.client.reset();
  ASSERT_TRUE(ready(c.conn.get(), test::deadline(2s)));
  char buf[16];
  const Result<std::optional<std::size_t>> got = receive_now(c.conn.get(), buf);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error_text(), "Connection reset by peer");
  const Result<std::size_t> sent = send_now(c.conn.get(), "answer");
  ASSERT_FALSE(sent.ok());
  EXPECT_FALSE(sent.error_text().empty());
}

// With no descriptor left the accept says so, and the connection still waits in the
// backlog for the next accept; any other failure is no lack of room.
TEST(LoopbackSocket, AnAcceptTellsALackOfDescriptorsFromOtherFailures) {
  auto listener = listen_on_loopback(0, largest_backlog());
  ASSERT_TRUE(listener.ok()) << listener.error_text();
  UniqueFd client = connect_to(*local_port(listener->get()));
  ASSERT_TRUE(ready(listener->get(), test::deadline(2s)));
  {
    const test::NoFreeDescriptors full;
    ASSERT_TRUE(full.full());
    auto refused = accept_connection(listener->get());
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().out_of_room);
    EXPECT_EQ(refused.error().text, "Too many open files");
  }
  auto accepted = accept_connection(listener->get());
  ASSERT_TRUE(accepted.ok()) << accepted.error().text;
  EXPECT_TRUE(accepted->has_value());

  UniqueFd not_listening(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto wrong = accept_connection(not_listening.get());
  ASSERT_FALSE(wrong.ok());
  EXPECT_FALSE(wrong.error().out_of_room) << wrong.error().text;
}

}  // namespace
}  // namespace quorbel::net
