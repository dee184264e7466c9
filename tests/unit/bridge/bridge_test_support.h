// A program over the fakes with a data folder of its own, and two ways to talk to the
// caption bridge: one connection served on the calling thread over a pair of connected
// sockets, and clients of the real listener on 127.0.0.1 (BridgeServer).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "auth/auth_state.h"
#include "auth/backend_client.h"
#include "bridge/bridge_config.h"
#include "bridge/bridge_connection.h"
#include "bridge/bridge_routes.h"
#include "bridge/meet_bridge.h"
#include "bridge_client.h"
#include "fake_platform/fake_platform.h"
#include "framework/page_events.h"
#include "meeting_recorder/meeting_recorder.h"
#include "records/settings.h"
#include "state/app_state.h"
#include "test_env/deadline.h"
#include "test_env/test_folder.h"

namespace quorbel::bridge::testing {

// The receive time-out of the tests' clients.
inline std::chrono::milliseconds client_timeout() {
  return test::deadline(std::chrono::seconds(20));
}

// A client connection to 127.0.0.1:port; -1 when it cannot connect.
inline int connect_to(std::uint16_t port) { return connect_to(port, client_timeout()); }

// One request to the listener on `port`, the whole answer back.
inline std::string round_trip(std::uint16_t port, std::string_view request) {
  const int fd = connect_to(port);
  if (fd < 0) return "<no connection>";
  send_all(fd, request);
  std::string answer = read_to_end(fd);
  close_client(fd);
  return answer;
}

inline std::string status_line(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}
inline std::string body_of(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

class BridgeFixture : public ::testing::Test {
 protected:
  BridgeFixture() : folder_(test::fresh_test_folder("bridge_")) {
    config_.request_deadline = test::deadline(std::chrono::milliseconds(4000));
    config_.write_timeout = test::deadline(std::chrono::milliseconds(4000));
  }
  ~BridgeFixture() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  void set_auto_record(bool on) {
    Settings s = default_settings();
    s.auto_record_meetings = on;
    ASSERT_TRUE(save_settings(state_->settings_path, s).ok());
  }
  std::shared_ptr<state::MeetingHandle> start_recording() {
    auto handle = std::make_shared<state::MeetingHandle>();
    *state_->active_meeting.lock() = handle;
    return handle;
  }

  // Serves one connection on this thread; the request is written (and the client's side
  // then shut for writing) from another thread, so requests of any size fit.
  std::string serve(const std::string& request) {
    int pair[2];
    if (!connected_pair(pair, client_timeout())) {
      ADD_FAILURE() << "no connected pair of sockets";
      return "";
    }
    std::thread client([&] {
      send_all(pair[0], request);
      end_sending(pair[0]);
    });
    last_status_ = bridge_connection(deps_, pair[1], config_, {});
    close_client(pair[1]);
    client.join();
    std::string answer = read_to_end(pair[0]);
    close_client(pair[0]);
    return answer;
  }

  // "<method> <target> HTTP/1.1" with the bridge's own Host, extra header lines and a
  // body with its length.
  static std::string request(const std::string& method, const std::string& target,
                             const std::string& body = "", const std::string& headers = "") {
    std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:43917\r\n" + headers;
    if (!body.empty())
      r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n";
    return r + "\r\n" + body;
  }

  platform::FakePlatform fake_;
  std::filesystem::path folder_;
  std::shared_ptr<state::AppState> state_ = state::AppState::create(folder_ / "settings.json");
  PageEvents events_{[this](std::string_view event, std::string payload_json) {
    return fake_.desktop.broadcast(event, payload_json);
  }};
  // A backend client at an address where nothing listens: a meeting the bridge starts
  // transcribes nothing.
  auth::AuthState tokens_{fake_.credentials, fake_.clock};
  auth::BackendClient backend_{"http://127.0.0.1:1", tokens_};
  const meeting::RecorderDeps recorder_{
      fake_.audio_input, fake_.clock,
      events_,           state_,
      backend_,          std::make_shared<meeting::MeetingRecorders>()};
  BridgeDeps deps_{state_, events_,
                   [this] { return meeting::cmd_start_meeting(recorder_, std::nullopt); }};
  BridgeConfig config_;  // port 43917: only named in Host, never bound here
  Status last_status_;
};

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
      serve_meet_bridge(deps_, s, config_, stop);
    });
  }
  std::string host_request(const std::string& target) const {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(config_.port) +
           "\r\n\r\n";
  }

  std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace quorbel::bridge::testing
