// The wiki's journal and its record of finished days. "log.md" gets one line per ingest
// event and is only ever appended to; "state.json" (read and written through the
// records' `load_wiki_state` and `mark_day_processed`) lists the days the ingest is done
// with. A day is pending while it has at least 40 dictated words, lies before today and
// is not listed.
//
// Threads: any thread. Appends from one process are whole lines; the ingest runs, the
// only writers, never overlap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/history_records.h"
#include "records/wiki_records.h"
#include "support/result.h"

namespace quorbel::state {
class AppState;
}

namespace quorbel::wiki {

using records::load_wiki_state;
using records::mark_day_processed;
using records::WikiState;
using records::WikiStatus;

inline constexpr std::uint64_t kPendingWordMinimum = 40;

// Appends "## [<date>] ingest | <entry>" and a line feed to "<wiki_dir>/log.md",
// creating the folder and the file. CR and LF in the entry become spaces, so an entry is
// always one record.
Status append_wiki_log(const std::filesystem::path& wiki_dir, std::string_view date,
                       std::string_view entry);

// The days of `rows` with at least 40 words, before `today` (bytewise) and not in the
// state, newest first.
std::vector<std::string> pending_wiki_days(const WikiState& state,
                                           const std::vector<records::DayStatRow>& rows,
                                           std::string_view today);

// The last `count` lines of log.md, the last line first; none when it does not read.
std::vector<std::string> wiki_log_tail(const std::filesystem::path& wiki_dir, std::size_t count);

// The page count, the pending days and the last five journal lines. Never fails.
WikiStatus wiki_status(const std::filesystem::path& wiki_dir,
                       const std::vector<records::DayStatRow>& rows, std::string_view today);

// wiki_status over the application's wiki folder and history, today being the local
// date of `now_unix_ms`.
WikiStatus cmd_wiki_status(state::AppState& state, std::int64_t now_unix_ms);

}  // namespace quorbel::wiki
