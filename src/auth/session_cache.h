// The process-wide cached access token of the signed-in user, with its e-mail and the
// moment it runs out. It lives only in memory; the refresh token is never kept here but
// read from the credential store on every refresh.
//
// Threads: every call is thread-safe; one lock guards the value and is held only to
// read, copy, replace or empty it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace quorbel::auth {

// A token is handed out only while more than this many seconds of it remain.
inline constexpr std::uint64_t kTokenMarginSeconds = 60;

struct CachedSession {
  std::string access_token;
  std::string email;
  std::uint64_t expires_at = 0;  // Unix seconds

  bool operator==(const CachedSession&) const = default;
};

// Whole seconds since the Unix epoch, 0 when the clock stands before it.
std::uint64_t unix_now_seconds(const platform::Clock& clock);

class SessionCache {
 public:
  // The cached access token when one is set and now + 60 < expires_at; the clock is
  // read under the lock.
  std::optional<std::string> fresh_token(const platform::Clock& clock) const;
  // The cached e-mail, whatever the token's expiry.
  std::optional<std::string> email() const;
  std::optional<CachedSession> get() const;
  void replace(CachedSession value);
  void clear();

 private:
  mutable std::mutex mu_;
  std::optional<CachedSession> value_;  // guarded by mu_
};

}  // namespace quorbel::auth
