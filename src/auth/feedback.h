// Feedback from the main window to the program's makers, sent to the backend under the
// user's bearer token so that an answer can reach the account. Nothing is logged or
// kept locally; nothing is retried.
//
// Threads: a blocking call (up to the 15-second exchange), from any thread.
#pragma once

#include <string>
#include <string_view>

#include "auth/auth_state.h"
#include "support/result.h"

namespace quorbel {
class AppHandle;
}

namespace quorbel::auth {

inline constexpr std::string_view kFeedbackPlatform = "windows";

// Trims `message`; refuses one of 4 bytes or fewer before anything else; then obtains a
// token and POSTs {app_version (the program's version), kind, message, platform} to "{backend}/v1/feedback".
// `backend_base` is the backend's base address.
Status send_feedback(AuthState& state, const std::string& backend_base, const std::string& kind,
                     const std::string& message);

// send_feedback over the application's AuthState and backend_base_url().
Status cmd_send_feedback(const AppHandle& app, const std::string& kind, const std::string& message);

}  // namespace quorbel::auth
