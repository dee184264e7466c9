// The listener's cases bound to Linux: thousands of open clients (the descriptor limit
// raised), the send queue's acknowledgement (SIOCOUTQ), and a process with no descriptor
// left (found through /proc/self/fd).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bridge_test_support.h"
#include "support/loopback_socket.h"
#include "support/unique_fd.h"
#include "test_env/no_free_descriptors.h"
#include "test_env/wait_until.h"

namespace quorbel::bridge::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A connection to 127.0.0.1:port that is started but not waited for; -1 on failure.
int start_connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 &&
      errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Waits until every started connection stands (or `until` passes); the count that do.
std::size_t wait_connected(const std::vector<UniqueFd>& fds, Clock::time_point until) {
  std::vector<pollfd> pending;
  for (const UniqueFd& fd : fds) pending.push_back(pollfd{fd.get(), POLLOUT, 0});
  std::size_t connected = 0;
  while (!pending.empty() && Clock::now() < until) {
    const auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
    if (::poll(pending.data(), pending.size(), static_cast<int>(left)) <= 0) continue;
    std::erase_if(pending, [&](const pollfd& p) {
      if (p.revents == 0) return false;
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len);
      connected += err == 0;
      return true;
    });
  }
  return connected;
}

// Raises the soft limit on open descriptors towards `wanted`; the limit now in force.
std::size_t descriptor_limit(std::size_t wanted) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  if (lim.rlim_cur < wanted) {
    lim.rlim_cur = std::min<rlim_t>(wanted, lim.rlim_max);
    (void)::setrlimit(RLIMIT_NOFILE, &lim);
    (void)::getrlimit(RLIMIT_NOFILE, &lim);
  }
  return static_cast<std::size_t>(lim.rlim_cur);
}

// Two thousand clients that connect and say nothing (or half a request line) and fifty
// that trickle their head a byte at a time: a good request that comes after them all is
// still answered while every one of them is open.
TEST_F(BridgeServer, AnswersAGoodRequestWhileThousandsOfIdleAndSlowClientsAreOpen) {
  set_auto_record(false);
  config_.request_deadline = milliseconds(60'000);  // nobody leaves by the deadline here
  start();
  constexpr std::size_t kSlow = 50;
  // The clients' descriptors and the bridge's own: raised where the hard limit allows.
  const std::size_t limit = descriptor_limit(2000 + kSlow + 300);
  ASSERT_GT(limit, kSlow + 600) << "too few descriptors for the test";
  const std::size_t idle_count = std::min<std::size_t>(2000, limit - kSlow - 300);

  const auto until = Clock::now() + test::deadline(std::chrono::seconds(60));
  std::vector<UniqueFd> idle;
  for (std::size_t i = 0; i < idle_count; ++i) {
    idle.emplace_back(start_connect(config_.port));
    ASSERT_GE(idle.back().get(), 0) << "connection " << i;
  }
  std::vector<UniqueFd> slow;
  for (std::size_t i = 0; i < kSlow; ++i) {
    slow.emplace_back(start_connect(config_.port));
    ASSERT_GE(slow.back().get(), 0);
  }
  ASSERT_EQ(wait_connected(idle, until), idle_count) << "the bridge did not take the idle clients";
  ASSERT_EQ(wait_connected(slow, until), kSlow);
  for (std::size_t i = 0; i < idle.size(); i += 2) send_all(idle[i].get(), "GET /sta");
  for (const UniqueFd& fd : slow) send_all(fd.get(), "GET /status HTTP/1.1\r\nX-Slow: ");

  std::atomic<bool> done{false};
  std::thread trickler([&] {
    while (!done.load()) {
      for (const UniqueFd& fd : slow) (void)::send(fd.get(), "s", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(milliseconds(50));  // the slow clients' pace, not a wait
    }
  });
  const std::string answer = round_trip(config_.port, host_request("/status"));
  done.store(true);
  trickler.join();
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(body_of(answer), R"({"app":"quorbel","meeting_active":false,"auto_record":false})");
}

// True once the peer has acknowledged every byte sent on `fd`: they are in its receive
// queue, ahead of whatever the test does next.
bool all_taken_by_peer(int fd) {
  int unacknowledged = -1;
  return ::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
}

// A caption request whose body follows its head only once a flood of newer connections
// has filled the bound many times over: the flood gives way, whether it is silent or has
// sent half a request line since the request's head, and every caption is taken.
TEST_F(BridgeServer, AFloodOfNewerConnectionsNeverPushesOutARequestThatIsComingIn) {
  start_recording();
  config_.request_deadline = milliseconds(60'000);  // nobody leaves by the deadline here
  start();
  constexpr int kTrials = 10;
  const std::size_t flood_size = 2 * config_.max_connections;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(config_.port) + "\r\n";
  int sent = 0;
  for (const std::string_view flood_says : {"", "GET /sta"}) {
    for (int trial = 0; trial < kTrials; ++trial, ++sent) {
      SCOPED_TRACE(::testing::Message() << "flood says \"" << flood_says << "\", trial " << trial);
      const std::string body = R"({"events":[{"id":"c)" + std::to_string(sent) +
                               R"(","ts":1,"name":"Ann","text":"line )" + std::to_string(sent) +
                               R"("}]})";
      const UniqueFd good(connect_to(config_.port));
      ASSERT_GE(good.get(), 0);
      send_all(good.get(), "POST /captions HTTP/1.1\r\n" + host +
                               "Content-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n");
      ASSERT_TRUE(test::wait_until([&] { return all_taken_by_peer(good.get()); },
                                   "the bridge's side to take the request's head"));
      std::vector<UniqueFd> flood;
      for (std::size_t i = 0; i < flood_size; ++i) {
        flood.emplace_back(connect_to(config_.port));
        ASSERT_GE(flood.back().get(), 0) << "flood connection " << i;
        send_all(flood.back().get(), flood_says);
      }
      // Connections are taken in the order they came: a request answered after the flood
      // means the bridge has taken all of it.
      ASSERT_EQ(status_line(round_trip(config_.port, host_request("/status"))), "HTTP/1.1 200 OK");
      send_all(good.get(), body);
      const std::string answer = read_to_end(good.get());
      EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
      EXPECT_EQ(body_of(answer), R"({"meeting_active":true})");
    }
  }
  EXPECT_EQ(state_->live_captions.lock()->order.size(), static_cast<std::size_t>(sent));
}

// The client ports of the connections the bridge on `port` holds open, found among this
// process's own descriptors (the bridge runs here): accepted ends, not the listener.
std::vector<std::uint16_t> bridge_clients(std::uint16_t port) {
  std::vector<std::uint16_t> clients;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) continue;
    auto ends_here = net::local_port(fd);
    if (!ends_here.ok() || *ends_here != port) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    clients.push_back(ntohs(peer.sin_port));
  }
  std::ranges::sort(clients);
  return clients;
}

// With no descriptor left in the process, a new connection makes the bridge close the
// one still reading that has sent the least, and take the new one in its place.
TEST_F(BridgeServer, WithNoDescriptorLeftANewConnectionTakesThePlaceOfAnIdleOne) {
  set_auto_record(false);
  config_.request_deadline = milliseconds(60'000);  // nobody leaves by the deadline here
  start();
  const int idle = connect_to(config_.port);
  ASSERT_GE(idle, 0);
  const auto idle_port = net::local_port(idle);
  ASSERT_TRUE(idle_port.ok());
  // The table is filled only once the bridge has taken the idle connection and holds no
  // other: a descriptor it let go of afterwards (an answered connection stays open through
  // its drain) would leave room for the new one, and the idle one would stay.
  ASSERT_TRUE(test::wait_until(
      [&] { return bridge_clients(config_.port) == std::vector<std::uint16_t>{*idle_port}; },
      "the bridge to hold the idle connection and no other"));
  // The new client's socket is made first: connecting takes no descriptor.
  const UniqueFd next(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_GE(next.get(), 0);
  set_receive_timeout(next.get(), test::deadline(std::chrono::seconds(20)));
  {
    const test::NoFreeDescriptors full;
    ASSERT_TRUE(full.full());
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(config_.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(next.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_TRUE(closed_by_peer(idle));
  }
  send_all(next.get(), host_request("/status"));
  const std::string answer = read_to_end(next.get());
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(body_of(answer), R"({"app":"quorbel","meeting_active":false,"auto_record":false})");
  close_client(idle);
}

}  // namespace
}  // namespace quorbel::bridge::testing
