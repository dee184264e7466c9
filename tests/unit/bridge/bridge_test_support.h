// A program over the fakes with a data folder of its own, and two ways to talk to the
// caption bridge: one connection served on the calling thread over a socket pair, and a
// client of the real listener on 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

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
#include "fake_platform/fake_platform.h"
#include "framework/page_events.h"
#include "meeting_recorder/meeting_recorder.h"
#include "records/settings.h"
#include "state/app_state.h"
#include "test_env/deadline.h"
#include "test_env/test_folder.h"

namespace quorbel::bridge::testing {

// Everything the client side sends until the peer closes; what came before a reset too.
inline std::string read_to_end(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

inline void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

inline void set_receive_timeout(int fd, std::chrono::milliseconds t) {
  const timeval tv{static_cast<time_t>(t.count() / 1000),
                   static_cast<suseconds_t>((t.count() % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// A client connection to 127.0.0.1:port; -1 when it cannot connect.
inline int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  set_receive_timeout(fd, test::deadline(std::chrono::seconds(20)));
  return fd;
}

// One request to the listener on `port`, the whole answer back.
inline std::string round_trip(std::uint16_t port, std::string_view request) {
  const int fd = connect_to(port);
  if (fd < 0) return "<no connection>";
  send_all(fd, request);
  std::string answer = read_to_end(fd);
  ::close(fd);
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
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::thread client([&] {
      send_all(pair[0], request);
      ::shutdown(pair[0], SHUT_WR);
    });
    last_status_ = bridge_connection(deps_, pair[1], config_, {});
    ::close(pair[1]);
    client.join();
    std::string answer = read_to_end(pair[0]);
    ::close(pair[0]);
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

}  // namespace quorbel::bridge::testing
