// The daily coach run: once an hour, analyse the user's speech at most once per local
// day, and only after 300 or more words were dictated successfully that day; a success
// stores the result as the manual analysis does and tells the pages ("coach-updated").
//
// Threads: daily_coach_check_thread is the body of a long-lived thread of its own; it
// waits only on its clock and returns as soon as `stop` is requested.
// daily_coach_analysis blocks for up to the coach's 60-second exchange.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

#include "auth/backend_client.h"
#include "framework/page_events.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "support/result.h"

namespace quorbel::language {

inline constexpr std::chrono::milliseconds kFirstCoachCheck{300'000};
inline constexpr std::chrono::milliseconds kCoachCheckInterval{3'600'000};
inline constexpr std::uint64_t kDailyCoachMinWords = 300;

// What the daily run works with: the state whose history it counts and beside whose
// settings the coach's files lie, the clock it dates and waits by, the backend it asks,
// and the pages it tells. Everything referred to outlives the thread.
struct DailyCoachDeps {
  const state::AppState& state;
  platform::Clock& clock;
  const auth::BackendClient& backend;
  PageEvents events;
};

// One check. Successes: "already analysed today" (a point of today exists, also one of
// the manual command), "only 299 words today — skipping", "analysed (350 words today)".
// Failures: the texts of the token and of analyze_language; nothing is written then.
Result<std::string> daily_coach_analysis(const DailyCoachDeps& deps);

// The first check 300 s after the start, then one 3,600 s after each check ends.
void daily_coach_check_thread(const DailyCoachDeps& deps, std::stop_token stop);

}  // namespace quorbel::language
