// The clean-up of a finished transcript by the backend's language model
// ("/v1/polish"), and the acceptance of its answer. The answer is used only when its
// length stays within half to twice the transcript's, it does not read like a chat reply
// where the transcript did not, and it keeps at least three quarters of the
// transcript's words; otherwise the transcript comes back unchanged and a warning says
// why. Only a failure of the request itself is an error.
//
// Threads: blocks its caller for up to the 15-second exchange; calls share nothing.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "auth/backend_client.h"
#include "support/result.h"

namespace quorbel::cleanup {

inline constexpr std::chrono::milliseconds kPolishTimeout{15'000};

// The accepted clean-up or `text` unchanged. A blank `text` comes back without a
// request. Errors: the backend client's text for a request that could not be formed or
// sent, "cleanup API 502 Bad Gateway: <body>" for a status outside 2xx, the reader's text
// for an unreadable answer.
Result<std::string> polish_transcript(const auth::BackendClient& backend, std::string_view token,
                                      std::string_view text);

}  // namespace quorbel::cleanup
