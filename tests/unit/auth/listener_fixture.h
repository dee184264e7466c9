// The sign-in callback's listener on a port the system picks.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "auth/callback_listener.h"
#include "test_env/deadline.h"

namespace quorbel::auth {

// Opens a fresh listener before each test and leaves its bound number in `port` for the test's
// client, while `serve` runs the accepting side.
class Listener : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = CallbackListener::open_first(std::vector<std::uint16_t>{0});
    ASSERT_TRUE(opened);
    listener.emplace(std::move(*opened));
    // Port 0 is only a request, so the number actually bound has to be read back.
    auto p = listener->local_port();
    ASSERT_TRUE(p.ok());
    port = *p;
  }
  AuthResult<std::string> serve(std::chrono::milliseconds wait = std::chrono::seconds(10),
                                std::chrono::milliseconds read_timeout = std::chrono::seconds(5)) {
    // The wait counts from this call, not from SetUp; read_timeout goes through without
    // test::deadline.
    return listener->serve_oauth_callback(std::chrono::steady_clock::now() + test::deadline(wait),
                                          read_timeout);
  }

  std::optional<CallbackListener> listener;
  std::uint16_t port = 0;
};

}  // namespace quorbel::auth
