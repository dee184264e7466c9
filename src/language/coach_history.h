// The coach's score history as the Coach view sees it (coach_history.json: read and
// clear), and the count of words dictated on one local day that the daily run's gate
// uses. A day runs from its local midnight to the next (calendar::day_window_ms).
//
// Threads: the commands run on the pool, in their page's order; clearing takes the history
// file's lock, so a clear is never undone by a run that is storing its point at the same
// moment.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "records/coach_records.h"
#include "state/app_state.h"
#include "support/result.h"

namespace quorbel::language {

// The points in file order; an empty list when the file is missing or does not read as
// a list of points; the system's text when it exists but cannot be read.
Result<std::vector<records::HistoryPoint>> cmd_get_coach_history(const state::AppState& state);

// Removes coach_history.json; a missing file is success. language.json stays.
Status cmd_clear_coach_history(const state::AppState& state);

// The words of the error-free entries (any length) made on the local day named by
// `date` (read leniently, as calendar::parse_date does); 0 for a date that does not read.
std::uint64_t day_word_count(const state::AppState& state, std::string_view date);

}  // namespace quorbel::language
