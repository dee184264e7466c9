// The records that keep the user signed in: the authentication service's answer
// (`TokenResponse` with its `TokenUser`) and the `StoredSession` kept, compact, as the
// credential-store entry. Token fields are opaque: never inspect, show or log them.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record.h"

namespace quorbel::records {

struct StoredSession {
  std::string refresh_token;
  std::string email;  // may be empty when the account's address is unknown

  static constexpr std::string_view record_name = "StoredSession";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("refresh_token", &StoredSession::refresh_token),
                      required("email", &StoredSession::email)};
  }
  bool operator==(const StoredSession&) const = default;
};

struct TokenUser {
  std::optional<std::string> email;

  static constexpr std::string_view record_name = "TokenUser";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{optional("email", &TokenUser::email)};
  }
  bool operator==(const TokenUser&) const = default;
};

struct TokenResponse {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;  // lifetime of the access token in seconds
  TokenUser user;

  static constexpr std::string_view record_name = "TokenResponse";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("access_token", &TokenResponse::access_token),
                      required("refresh_token", &TokenResponse::refresh_token),
                      required("expires_in", &TokenResponse::expires_in),
                      required("user", &TokenResponse::user)};
  }
  bool operator==(const TokenResponse&) const = default;
};

// When the access token of `answer` runs out, in Unix seconds. The lifetime comes from
// outside; a sum past the end of the range stays at the largest value instead of
// wrapping round to a moment in the past.
constexpr std::uint64_t token_expiry_unix(std::uint64_t now_unix_s, const TokenResponse& answer) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return answer.expires_in > max - now_unix_s ? max : now_unix_s + answer.expires_in;
}

}  // namespace quorbel::records
