#include "bridge/meet_bridge.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_test_support.h"
#include "support/log.h"

namespace quorbel::bridge::testing {
namespace {

using std::chrono::milliseconds;

// The listener on a port the system picks, served on a thread of its own.
class BridgeServer : public BridgeFixture {
 protected:
  void start() {
    auto socket = BridgeSocket::listen_on(0);
    ASSERT_TRUE(socket.ok()) << socket.error_text();
    auto port = socket->local_port();
    ASSERT_TRUE(port.ok());
    config_.port = *port;
    thread_ = std::jthread([this, s = std::move(*socket)](std::stop_token stop) {
      serve_meet_bridge(app_, s, config_, stop);
    });
  }
  std::string host_request(const std::string& target) const {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(config_.port) + "\r\n\r\n";
  }

  std::jthread thread_;  // last: stopped and joined before the rest goes
};

TEST_F(BridgeServer, AnswersOverLoopback) {
  register_state();
  set_auto_record(false);
  start();
  const std::string answer = round_trip(config_.port, host_request("/status?x=1"));
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(body_of(answer), R"({"app":"quorbel","meeting_active":false,"auto_record":false})");
}

TEST_F(BridgeServer, AnswersAThousandRequestsInARow) {
  register_state();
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
  register_state();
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

// A client that stalls, silently or by trickling one byte at a time (which no read
// time-out ends), holds the bridge only until its deadline: the next client is then
// answered.
TEST_F(BridgeServer, AStalledClientIsDroppedAtItsDeadlineAndTheNextOneAnswered) {
  register_state();
  config_.io_timeout = milliseconds(600);
  config_.connection_deadline = milliseconds(1500);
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
        std::this_thread::sleep_for(milliseconds(100));  // the stalling client, not a wait for the bridge
      }
    });
    const std::string next = round_trip(config_.port, host_request("/status"));
    done.store(true);
    trickler.join();
    EXPECT_EQ(status_line(next), "HTTP/1.1 200 OK");
    EXPECT_EQ(read_to_end(slow), "");  // the slow client gets no answer
    ::close(slow);
  }
}

TEST_F(BridgeServer, AClientThatLeavesAtOnceDoesNotStopTheBridge) {
  register_state();
  start();
  ::close(connect_to(config_.port));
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
  log::Capture logs;
  run_meet_bridge(app_, config_, {});  // returns at once
  EXPECT_TRUE(logs.contains("meet bridge could not bind; extension inactive"));
  EXPECT_TRUE(logs.contains("port=" + std::to_string(config_.port)));
}

TEST(BridgeDefaults, LoopbackPortTimeoutsAndTheExtensionsOrigins) {
  const BridgeConfig config = default_bridge_config();
  EXPECT_EQ(config.port, 43917);
  EXPECT_EQ(config.io_timeout, milliseconds(5000));
  EXPECT_EQ(config.connection_deadline, milliseconds(10000));
  EXPECT_EQ(config.allowed_origins,
            (std::vector<std::string>{std::string(kExtensionOrigin), std::string(kCallSiteOrigin)}));
}

}  // namespace
}  // namespace quorbel::bridge::testing
