// Feedback from the main window to the program's makers, sent to the backend under the
// user's bearer token so that an answer can reach the account. Nothing is logged or
// kept locally; nothing is retried.
//
// Threads: a blocking call (up to the 15-second exchange), from any thread.
#pragma once

#include <string>
#include <string_view>

#include "auth/backend_client.h"
#include "support/result.h"

namespace quorbel::auth {

inline constexpr std::string_view kFeedbackPlatform = "windows";

// Trims `message`; refuses one of 4 bytes or fewer before anything else; then obtains a
// token from the backend's token source and POSTs {app_version (the program's version),
// kind, message, platform} to "{backend}/v1/feedback".
Status cmd_send_feedback(const BackendClient& backend, const std::string& kind,
                         const std::string& message);

}  // namespace quorbel::auth
