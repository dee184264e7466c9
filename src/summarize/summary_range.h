// The periods a summary covers and the dictations in them. A day runs from its local
// midnight to the next (calendar::day_window_ms); the week is today and the six days
// before it, from the first instant of its first day to the first instant after today.
// Both windows include their start and exclude their end.
//
// Threads: pure functions; the ranges read the local time zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/history_records.h"
#include "support/local_calendar.h"

namespace quorbel::summarize {

struct SummaryRange {
  std::int64_t start_ms = 0;  // included
  std::int64_t end_ms = 0;    // excluded
};

// The window of the day named by `date` (read leniently, as calendar::parse_date does);
// none for an unreadable or impossible date.
std::optional<SummaryRange> day_range(std::string_view date);

// The seven local days ending with `today` (today alone when the calendar has no date
// six days earlier); none when today has no end within the calendar.
std::optional<SummaryRange> week_range(const calendar::CivilDate& today);

// The texts of the error-free entries inside the window, in list order (newest first).
// The day and the week select alike: both windows are half-open.
std::vector<std::string> day_entry_texts(const std::vector<records::Entry>& entries,
                                         const SummaryRange& range);

// The texts joined for the model: each followed by "\n\n"; once the text reaches `cap`
// bytes it is cut to at most `cap` bytes before a character that would be split, then
// "[...truncated...]" ends it.
std::string summary_user_text(const std::vector<std::string>& texts, std::size_t cap);

}  // namespace quorbel::summarize
