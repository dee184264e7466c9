// The language coach: grades the user's recent dictations with the backend's language
// model ("/v1/coach") and keeps the result in two files of the data folder:
// language.json (the latest analysis, compact) and coach_history.json (one score point
// per local day, compact). The manual command and the daily run share
// `analyze_language` and `save_coach_result`.
//
// Threads: `analyze_language` and `cmd_analyze_language` block for up to the 60-second
// exchange and may run on any thread, overlapping each other and the daily run;
// `save_coach_result` holds the coach files' locks while it stores, so each file always
// holds one complete document and the two describe the same analysis.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "auth/backend_client.h"
#include "language/coach_sample.h"
#include "platform/clock.h"
#include "records/coach_records.h"
#include "records/history_records.h"
#include "state/app_state.h"
#include "support/result.h"

namespace quorbel::language {

inline constexpr std::chrono::milliseconds kCoachTimeout{60'000};

// The two files, in the folder of settings.json (the bare names when it has none).
std::filesystem::path language_analysis_path(const std::filesystem::path& settings_path);
std::filesystem::path coach_history_path(const std::filesystem::path& settings_path);

// The request id of the user message: the clock's time in nanoseconds since the epoch,
// raised past the last id this process handed out so two requests never share one; 0
// when the time does not fit.
std::int64_t coach_request_id(const platform::Clock& clock);

// The user message for a sample: the request id, the announcement of the number of
// "recent" transcripts and the numbered lines.
std::string coach_user_message(std::int64_t request_id, const CoachSample& sample);

// Grades the newest usable entries of `entries` (newest first) under `token` at the
// backend's "/v1/coach", one attempt. The program's figures (counts, filler counts, top
// fillers, time) replace whatever the model wrote there. Errors: "not enough transcripts
// to analyze yet — record a few first" (nothing sent), the backend client's text,
// "language analysis API 429 Too Many Requests: <body>", the reader's text for an answer
// that is not a chat answer, "empty response from analysis API", "failed to parse
// analysis JSON: <error> — body: <content>".
Result<records::LanguageAnalysis> analyze_language(const auth::BackendClient& backend,
                                                   const std::vector<records::Entry>& entries,
                                                   std::string_view token,
                                                   const platform::Clock& clock);

// Makes `analysis` the content of language.json and today's point (local date, taken
// now) of coach_history.json: a point of the same date is replaced in place, else the
// point is appended; an unreadable history file is moved aside first. Never fails
// towards the caller: a failed write is logged at WARN.
void save_coach_result(const std::filesystem::path& settings_path, const platform::Clock& clock,
                       const records::LanguageAnalysis& analysis);

// The Coach view's analysis: `state`'s history, a token (its error is the command's,
// before the history is looked at), `analyze_language`, `save_coach_result` beside
// `state`'s settings. Emits nothing.
Result<records::LanguageAnalysis> cmd_analyze_language(const state::AppState& state,
                                                       const platform::Clock& clock,
                                                       const auth::BackendClient& backend);

// language.json's analysis; none when it is missing or does not read as one; the
// system's text when it exists but cannot be read.
Result<std::optional<records::LanguageAnalysis>> cmd_get_cached_language_analysis(
    const state::AppState& state);

}  // namespace quorbel::language
