// Day and week summaries of the user's dictations, written by the backend's language
// model ("/v1/summarize") and cached in summaries.json under the date text as the page
// sent it, or "week:" plus today's date. A cached summary is used while the number of
// error-free entries of its period still equals its `count`; an empty summary is
// returned but never cached, so it cannot hide the period until the next dictation.
//
// Threads: the two summarising commands block for up to 20 or 30 seconds and may
// overlap each other and dictation; the cache file is re-read and written under its
// lock only after the answer came, so neither loses the other's entry. The cache
// commands only read.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "auth/backend_client.h"
#include "platform/clock.h"
#include "records/summary_cache.h"
#include "state/app_state.h"
#include "support/result.h"

namespace quorbel::summarize {

inline constexpr std::size_t kDayTextCap = 8'000;
inline constexpr std::size_t kWeekTextCap = 12'000;
inline constexpr std::chrono::milliseconds kDayTimeout{20'000};
inline constexpr std::chrono::milliseconds kWeekTimeout{30'000};

// The history is `state`'s and summaries.json lies beside its settings.json; `clock` gives
// today and the time a summary is stamped with.

// The summary of the local day `date`, from the cache when it is still valid, else from
// `backend`. Order: the token (its text, even when a summary is cached), "invalid date",
// "no transcripts for that day", then the request: the backend client's text,
// "summarize API 429 Too Many Requests: <body>", or the decoding error's text.
Result<records::DaySummary> cmd_summarize_day(const state::AppState& state,
                                              const platform::Clock& clock,
                                              const auth::BackendClient& backend,
                                              const std::string& date);

// The same for today and the six days before it: "no transcripts for that week",
// "weekly summarize API <status>: <body>".
Result<records::DaySummary> cmd_summarize_week(const state::AppState& state,
                                               const platform::Clock& clock,
                                               const auth::BackendClient& backend);

// The cached summaries while valid; none for a bad date, a period without error-free
// entries, a stale or missing entry, or a cache that does not read. Need no token.
std::optional<records::DaySummary> cmd_get_cached_day_summary(const state::AppState& state,
                                                              const std::string& date);
std::optional<records::DaySummary> cmd_get_cached_week_summary(const state::AppState& state,
                                                               const platform::Clock& clock);

}  // namespace quorbel::summarize
