// The listener over loopback, driven by clients of the platform's own socket calls.
// bridge_server_posix_test.cpp has the cases bound to Linux's descriptor table and queues.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bridge/meet_bridge.h"
#include "bridge_test_support.h"
#include "log_capture/log_capture.h"
#include "support/loopback_socket.h"

namespace quorbel::bridge::testing {
namespace {

using std::chrono::milliseconds;

TEST_F(BridgeServer, AnswersOverLoopback) {
  set_auto_record(false);
  start();
  const std::string answer = round_trip(config_.port, host_request("/status?x=1"));
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(body_of(answer), R"({"app":"quorbel","meeting_active":false,"auto_record":false})");
}

TEST_F(BridgeServer, AnswersAThousandRequestsInARow) {
  start();
  int answered = 0;
  for (int i = 0; i < 1000; ++i) {
    answered += status_line(round_trip(config_.port, host_request("/status"))) == "HTTP/1.1 200 OK";
  }
  EXPECT_EQ(answered, 1000);
}

// Fifty clients at once, half of them rewriting settings.json through the settings
// patch: every request is answered once, and the file still reads afterwards.
TEST_F(BridgeServer, AnswersFiftyClientsAtOnce) {
  set_auto_record(true);
  start();
  constexpr int kClients = 50;
  constexpr int kEach = 4;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kEach; ++i) {
        std::string r = host_request("/status");
        if (c % 2 == 1) {
          const std::string body =
              std::string(R"({"auto_record_meetings":)") + (i % 2 == 0 ? "false}" : "true}");
          r = "POST /settings-lite HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(config_.port) +
              "\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body;
        }
        answered += status_line(round_trip(config_.port, r)) == "HTTP/1.1 200 OK";
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered.load(), kClients * kEach);
  auto settings = load_settings(state_->settings_path);
  ASSERT_TRUE(settings.ok()) << settings.error_text();
  EXPECT_TRUE(settings->auto_record_meetings);  // every patcher's last word was true
}

// A client that stalls, silently or by trickling one byte at a time, is closed unanswered
// at its request's deadline, counted from its accept; the next client is answered.
TEST_F(BridgeServer, AStalledClientIsClosedUnansweredByItsRequestDeadline) {
  config_.request_deadline = test::deadline(milliseconds(1500));
  start();
  for (const bool trickle : {false, true}) {
    SCOPED_TRACE(trickle ? "trickling" : "silent");
    const int slow = connect_to(config_.port);
    ASSERT_GE(slow, 0);
    send_all(slow, "GET /sta");
    std::atomic<bool> done{false};
    std::thread trickler([&] {
      while (trickle && !done.load()) {
        send_all(slow, "t");
        std::this_thread::sleep_for(
            milliseconds(100));  // the stalling client, not a wait for the bridge
      }
    });
    const std::string next = round_trip(config_.port, host_request("/status"));
    done.store(true);
    trickler.join();
    EXPECT_EQ(status_line(next), "HTTP/1.1 200 OK");
    EXPECT_EQ(read_to_end(slow), "");  // the slow client gets no answer
    close_client(slow);
  }
}

// With the bound reached, the next connection makes the bridge close one that has sent
// nothing, the oldest of them, and only that one; one that has sent part of its request
// stays, however old.
TEST_F(BridgeServer, ANewConnectionBeyondTheBoundDropsTheOldestOfThoseThatSentLeast) {
  config_.max_connections = 3;
  config_.request_deadline = milliseconds(60'000);
  start();
  std::vector<int> fds;
  for (int i = 0; i < 3; ++i) fds.push_back(connect_to(config_.port));
  send_all(fds[1], "GET /sta");  // the second has sent part of its request line
  // The bridge has taken all three once a request is answered after them.
  EXPECT_EQ(status_line(round_trip(config_.port, host_request("/status"))), "HTTP/1.1 200 OK");
  EXPECT_TRUE(closed_by_peer(fds[0]));
  // Full again; the next connection pushes out the third, and the second and fourth stay.
  fds.push_back(connect_to(config_.port));
  EXPECT_EQ(status_line(round_trip(config_.port, host_request("/status"))), "HTTP/1.1 200 OK");
  EXPECT_TRUE(closed_by_peer(fds[2]));
  for (int i : {1, 3}) {
    // Neither closed nor answered: nothing to read, at once.
    net::WaitFor open{fds[i]};
    const Result<std::size_t> ready = net::wait_until_ready(std::span(&open, 1), milliseconds(0));
    ASSERT_TRUE(ready.ok()) << ready.error_text();
    EXPECT_EQ(*ready, 0u) << i;
  }
  for (int fd : fds) close_client(fd);
}

TEST_F(BridgeServer, AClientThatLeavesAtOnceDoesNotStopTheBridge) {
  start();
  close_client(connect_to(config_.port));
  EXPECT_EQ(status_line(round_trip(config_.port, host_request("/status"))), "HTTP/1.1 200 OK");
}

TEST_F(BridgeServer, ListenerEndsWhenStopIsRequested) {
  start();
  thread_.request_stop();
  thread_.join();
  EXPECT_EQ(round_trip(config_.port, host_request("/status")), "<no connection>");
}

TEST_F(BridgeServer, APortInUseLeavesTheProgramWithoutABridge) {
  auto taken = BridgeSocket::listen_on(0);
  ASSERT_TRUE(taken.ok());
  config_.port = *taken->local_port();
  test::LogCapture logs;
  run_meet_bridge(deps_, config_, {});  // returns at once
  EXPECT_TRUE(logs.contains("meet bridge could not bind; extension inactive"));
  EXPECT_TRUE(logs.contains("port=" + std::to_string(config_.port)));
}

TEST(BridgeDefaults, LoopbackPortTimeoutsAndTheExtensionsOrigins) {
  const BridgeConfig config = default_bridge_config();
  EXPECT_EQ(config.port, 43917);
  EXPECT_EQ(config.request_deadline, milliseconds(5000));
  EXPECT_EQ(config.write_timeout, milliseconds(5000));
  EXPECT_EQ(config.max_connections, 32u);
  EXPECT_EQ(config.allowed_origins, (std::vector<std::string>{std::string(kExtensionOrigin),
                                                              std::string(kCallSiteOrigin)}));
}

}  // namespace
}  // namespace quorbel::bridge::testing
