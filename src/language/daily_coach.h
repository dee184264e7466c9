// The daily coach run: once an hour, analyse the user's speech at most once per local
// day, and only after 300 or more words were dictated successfully that day; a success
// stores the result as the manual analysis does and tells the pages ("coach-updated").
//
// Threads: daily_coach_check_thread is the body of a long-lived thread of its own; it
// waits only on the application's clock and returns as soon as `stop` is requested.
// daily_coach_analysis blocks for up to the coach's 60-second exchange.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

#include "auth/backend_client.h"
#include "framework/app_handle.h"
#include "support/result.h"

namespace quorbel::language {

inline constexpr std::chrono::milliseconds kFirstCoachCheck{300'000};
inline constexpr std::chrono::milliseconds kCoachCheckInterval{3'600'000};
inline constexpr std::uint64_t kDailyCoachMinWords = 300;

// One check. Successes: "already analysed today" (a point of today exists, also one of
// the manual command), "only 299 words today — skipping", "analysed (350 words today)".
// Failures: the texts of the token and of analyze_language; nothing is written then.
Result<std::string> daily_coach_analysis(const AppHandle& app, const auth::BackendClient& backend);

// The first check 300 s after the start, then one 3,600 s after each check ends.
void daily_coach_check_thread(AppHandle app, const auth::BackendClient& backend,
                              std::stop_token stop);

}  // namespace quorbel::language
