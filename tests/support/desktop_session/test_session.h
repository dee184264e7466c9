// Whether a desktop test runs inside the test desktop session (run-in-session sets
// QUORBEL_SESSION_DIR for its command). Inside it, a desktop the test cannot make is a
// fault to report; only a binary run by hand outside it may skip, with kOutsideSessionSkip
// in its output, which the CTest registrations of the desktop tests count as skipped
// (SKIP_REGULAR_EXPRESSION), never as passed.
#pragma once

#include <cstdlib>
#include <string_view>

namespace quorbel::test {

inline constexpr std::string_view kOutsideSessionSkip =
    "skipped: not inside a test desktop session";

inline bool in_test_session() {
  const char* dir = std::getenv("QUORBEL_SESSION_DIR");
  return dir != nullptr && *dir != '\0';
}

}  // namespace quorbel::test
