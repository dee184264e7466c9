// The loopback servers' calls on Winsock, driven by a client of plain Winsock calls.
#include "support/loopback_socket.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "../loopback_socket_checks.h"
#include "test_env/deadline.h"
#include "test_env/wait_until.h"

namespace quorbel::net {
namespace {

using namespace std::chrono_literals;
using namespace quorbel::net::testing;  // the checks both platforms share

// A blocking client socket, closed when it goes.
class Client {
 public:
  explicit Client(std::uint16_t port) : s_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = ::htons(port);
    addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(s_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0)
        << ::WSAGetLastError();
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() { close(); }

  SOCKET get() const { return s_; }
  void close() {
    if (s_ != INVALID_SOCKET) ::closesocket(std::exchange(s_, INVALID_SOCKET));
  }

 private:
  SOCKET s_;
};

// The connection of a client of plain Winsock calls.
Connected<std::unique_ptr<Client>> connect_client() {
  return connect_one([](std::uint16_t port) { return std::make_unique<Client>(port); });
}

TEST(LoopbackSocket, ServesAConnectionFromAcceptToTheClientsEnd) {
  auto listener = listen_on_loopback(0, largest_backlog());
  ASSERT_TRUE(listener.ok()) << listener.error_text();
  auto port = local_port(listener->get());
  ASSERT_TRUE(port.ok()) << port.error_text();
  EXPECT_FALSE(ready(listener->get(), 0ms));  // nobody has connected yet
  auto early = accept_connection(listener->get());
  ASSERT_TRUE(early.ok()) << early.error().text;
  EXPECT_FALSE(early->has_value());  // nothing to take: no wait, no failure

  Client client(*port);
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
    const int n = ::recv(client.get(), buf, sizeof buf, 0);
    ASSERT_GE(n, 0) << ::WSAGetLastError();
    if (n == 0) break;  // our end of sending reached the client
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, "answer");

  client.close();
  ASSERT_TRUE(ready(conn, test::deadline(2s)));
  EXPECT_EQ(received(conn, buf), std::optional<std::size_t>(0));  // the client's end
}

// A second listener on a port in use is refused with the step and the system's code,
// and closing a listener's descriptor frees its port.
TEST(LoopbackSocket, APortServesOneListenerAtATime) {
  std::uint16_t port = 0;
  {
    auto first = listen_on_loopback(0, 4);
    ASSERT_TRUE(first.ok()) << first.error_text();
    port = *local_port(first->get());
    auto second = listen_on_loopback(port, 4);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error_text().rfind("bind: ", 0), 0u) << second.error_text();
    EXPECT_NE(second.error_text().find("(os error 10048)"), std::string::npos)
        << second.error_text();
  }
  auto again = listen_on_loopback(port, 4);
  EXPECT_TRUE(again.ok()) << again.error_text();
}

// Waiting on several sockets marks only the ready ones; an absent one (-1) is passed over.
TEST(LoopbackSocket, AWaitMarksOnlyTheSocketsThatAreReady) {
  auto quiet = listen_on_loopback(0, 4);
  auto busy = listen_on_loopback(0, 4);
  ASSERT_TRUE(quiet.ok() && busy.ok());
  Client client(*local_port(busy->get()));
  WaitFor sockets[] = {{quiet->get()}, {-1}, {busy->get()}};
  const Result<std::size_t> n = wait_until_ready(sockets, test::deadline(2s));
  ASSERT_TRUE(n.ok()) << n.error_text();
  EXPECT_EQ(*n, 1u);
  EXPECT_FALSE(sockets[0].ready);
  EXPECT_FALSE(sockets[1].ready);
  EXPECT_TRUE(sockets[2].ready);
}

// A send never waits: once the client has stopped reading, what does not fit is left
// over, the connection is not ready to send, and it is again once the client reads.
TEST(LoopbackSocket, ASendTakesWhatFitsAndTheWaitForRoomEndsWhenTheClientReads) {
  auto c = connect_client();
  ASSERT_TRUE(c.conn.valid());
  ASSERT_TRUE(fill_until_no_room(c.conn.get()));
  EXPECT_FALSE(ready(c.conn.get(), 0ms, Awaiting::Send));

  u_long nonblocking = 1;
  ASSERT_EQ(::ioctlsocket(c.client->get(), FIONBIO, &nonblocking), 0);
  char buf[64 * 1024];
  EXPECT_GT(read_until_room(c.conn.get(),
                            [&] {
                              const int n = ::recv(c.client->get(), buf, sizeof buf, 0);
                              return n > 0 ? static_cast<std::size_t>(n) : 0;
                            }),
            0u);
}

// Sending on to a client that has closed fails with the system's description, once
// its system has refused what came after the close, which a full buffer (0) never
// does. (The client closes gracefully: under Wine an abortive close is not a reset.)
TEST(LoopbackSocket, SendingToAClientThatHasGoneFails) {
  auto c = connect_client();
  ASSERT_TRUE(c.conn.valid());
  c.client->close();
  ASSERT_TRUE(ready(c.conn.get(), test::deadline(2s)));
  char buf[16];
  EXPECT_EQ(received(c.conn.get(), buf), std::optional<std::size_t>(0));
  std::string failure;
  EXPECT_TRUE(test::wait_until(
      [&] {
        const Result<std::size_t> sent = send_now(c.conn.get(), "answer");
        if (!sent) failure = sent.error_text();
        return !sent.ok();
      },
      "a send to fail"));
  EXPECT_FALSE(failure.empty());
}

// A failed accept that is no lack of descriptors says so.
TEST(LoopbackSocket, AnAcceptOnANonListeningSocketIsNoLackOfRoom) {
  auto wrong = accept_connection(-1);
  ASSERT_FALSE(wrong.ok());
  EXPECT_FALSE(wrong.error().out_of_room) << wrong.error().text;
  EXPECT_FALSE(wrong.error().text.empty());
}

}  // namespace
}  // namespace quorbel::net
