// The on-demand wiki ingest: catches the wiki up on every pending day, newest first, at
// most `limit` days a run, stopping at the first day that fails. The pages see each
// finished day through "wiki-updated".
//
// Threads: blocks its caller (the command runs it as a task) for as long as the days
// take; it holds the ingest lock throughout.
#pragma once

#include <cstddef>
#include <string>

#include "support/result.h"
#include "wiki/daily_wiki_ingest.h"

namespace quorbel::wiki {

inline constexpr std::size_t kOnDemandDayLimit = 60;
inline constexpr std::string_view kUpToDate = "up to date";

// "up to date" when nothing is pending (no token asked); "processed <n> day(s)" when
// every attempted day finished; the token's failure text unchanged; "<date>: <error>"
// for the first day that failed; kIngestBusy when another run holds the lock.
Result<std::string> wiki_ingest_pending(const IngestDeps& deps, std::size_t limit);

// wiki_ingest_pending with the limit of 60 days.
Result<std::string> cmd_wiki_ingest_now(const IngestDeps& deps);

}  // namespace quorbel::wiki
