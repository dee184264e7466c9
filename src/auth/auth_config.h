// Where the hosted sign-in service lives and the limits of talking to it. The address and
// the publishable key are built in; MERLISK_AUTH_URL and MERLISK_AUTH_KEY point an
// installed program at another service, as MERLISK_BACKEND_URL does for the backend. A
// test may also build its AuthState with a configuration of its own.
//
// Threads: a plain value; auth_config_from_environment reads the environment.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::auth {

// The sign-in service's base address, without a trailing slash.
inline constexpr std::string_view kAuthBaseUrl = "https://signin-service.idp.quorbel.cloud";
// The service's client key. It is the publishable kind, meant to ship inside the program;
// it grants nothing without a user's password or tokens.
inline constexpr std::string_view kAuthApiKey = "qb_publishable_Q7rXk2mN9pLw4sVt8yZb3cHf6jDg1aE";
static_assert(kAuthBaseUrl.size() == 40);
static_assert(kAuthApiKey.size() == 46);

inline constexpr std::string_view kAuthUrlVariable = "MERLISK_AUTH_URL";
inline constexpr std::string_view kAuthKeyVariable = "MERLISK_AUTH_KEY";

// The ports a browser sign-in listens on, tried in this order.
inline constexpr std::uint16_t kCallbackPorts[] = {43918, 43919, 43920, 43921};

struct AuthConfig {
  std::string auth_base_url{kAuthBaseUrl};
  std::string auth_api_key{kAuthApiKey};
  // Total time of one exchange with the sign-in service, from connecting to the end of
  // the answer.
  std::chrono::milliseconds request_timeout{15'000};
  // Feedback to the backend, likewise.
  std::chrono::milliseconds feedback_timeout{15'000};
  // Browser sign-in: the loopback ports in the order tried, how long the user may take in
  // the browser, and how long one callback connection may stay silent before it is
  // dropped (so a stray client cannot hold the sign-in).
  std::vector<std::uint16_t> callback_ports{std::begin(kCallbackPorts), std::end(kCallbackPorts)};
  std::chrono::milliseconds callback_wait{180'000};
  std::chrono::milliseconds callback_read_timeout{5'000};
  // Called once a refresh found the stored session rejected and removed it; empty: none.
  std::function<void()> session_ended;
};

// The built-in configuration with MERLISK_AUTH_URL and MERLISK_AUTH_KEY, each taken
// exactly as set when it is set and valid UTF-8 (an empty value is used as set).
AuthConfig auth_config_from_environment();

}  // namespace quorbel::auth
