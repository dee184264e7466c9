#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

#include "test_env/deadline.h"

namespace quorbel::net {
namespace {

using namespace std::chrono_literals;

UniqueFd connect_to(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// Waits for `fd` alone; whether it became ready.
bool ready(int fd, std::chrono::milliseconds timeout) {
  WaitFor one{fd};
  const Result<std::size_t> n = wait_until_ready(std::span(&one, 1), timeout);
  EXPECT_TRUE(n.ok()) << n.error_text();
  return n.ok() && *n == 1 && one.ready;
}

// One connection through every call a loopback server makes: what a receive gives
// before the client sends, while it sends and once it has ended, tell the three apart.
TEST(LoopbackSocket, ServesAConnectionFromAcceptToTheClientsEnd) {
  auto listener = listen_on_loopback(0, largest_backlog());
  ASSERT_TRUE(listener.ok()) << listener.error_text();
  auto port = local_port(listener->get());
  ASSERT_TRUE(port.ok()) << port.error_text();
  EXPECT_FALSE(ready(listener->get(), 0ms));  // nobody has connected yet

  UniqueFd client = connect_to(*port);
  ASSERT_TRUE(ready(listener->get(), test::deadline(2s)));
  auto accepted = accept_connection(listener->get());
  ASSERT_TRUE(accepted.ok()) << accepted.error_text();
  ASSERT_TRUE(accepted->has_value());
  const int conn = (*accepted)->get();

  char buf[16];
  EXPECT_EQ(receive_now(conn, buf), std::nullopt);  // nothing sent yet
  ASSERT_EQ(::send(client.get(), "abc", 3, 0), 3);
  ASSERT_TRUE(ready(conn, test::deadline(2s)));
  ASSERT_EQ(receive_now(conn, buf), std::optional<std::size_t>(3));
  EXPECT_EQ(std::string(buf, 3), "abc");

  EXPECT_EQ(send_now(conn, "answer"), 6u);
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
  EXPECT_EQ(receive_now(conn, buf), std::optional<std::size_t>(0));  // the client's end
}

}  // namespace
}  // namespace quorbel::net
