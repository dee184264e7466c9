// A request line that reaches the listener in two pieces, the second sent only once the
// first has been read: told by the send queue (SIOCOUTQ) and Linux's table of TCP
// sockets (/proc/net/tcp).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>

#include "auth/google_sign_in.h"
#include "listener_fixture.h"
#include "test_env/wait_until.h"

namespace quorbel::auth {
namespace {

// Bytes that reached the receiving end of the loopback connection from `from_port` to
// `to_port` and still wait there to be read, by the system's table of TCP sockets; none
// when the connection is not listed.
std::optional<unsigned long> unread_at_receiver(std::uint16_t from_port, std::uint16_t to_port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const auto port_of = [](const std::string& address) {
      return std::stoul(address.substr(address.find(':') + 1), nullptr, 16);
    };
    if (port_of(local) == to_port && port_of(remote) == from_port) {
      return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
  }
  return std::nullopt;
}

// A browser may send the request line in pieces; the code after the first piece counts.
TEST_F(Listener, RequestLineSplitAcrossSegmentsIsReadWhole) {
  auto served = std::async(std::launch::async, [&] { return serve(); });
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string first = "GET /callback?co";
  const std::string rest = "de=split-code HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(fd, first.data(), first.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(first.size()));
  // The rest goes once the listener has read the first piece on its own: the piece has
  // reached the listener's side (nothing of it is still unacknowledged here) and nothing
  // of it waits there unread.
  sockaddr_in mine{};
  socklen_t mine_len = sizeof mine;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mine_len), 0);
  const std::uint16_t my_port = ntohs(mine.sin_port);
  ASSERT_TRUE(test::wait_until(
      [&] {
        int unacknowledged = -1;
        return ::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0 &&
               unread_at_receiver(my_port, port) == 0ul;
      },
      "the listener to read the first piece"));
  ASSERT_EQ(::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
  std::string answer;
  char buf[1024];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(answer, page_answer(kSignedInPage));
  auto code = served.get();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), "split-code");
}

}  // namespace
}  // namespace quorbel::auth
