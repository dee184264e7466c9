/*
 * Reads and deletes the score history file beside the settings, and sums the stored word counts of
 * one day's entries from the history store. The two commands and the coach's writer get the path
 * from coach_history_path, so they act on the same file.
 */
#include "language/coach_history.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "history/history_store.h"
#include "language/language_coach.h"
#include "support/atomic_file.h"
#include "support/local_calendar.h"

namespace quorbel::language {

Result<std::vector<records::HistoryPoint>> cmd_get_coach_history(const state::AppState& state) {
  return records::load_coach_history(coach_history_path(state.settings_path));
}

Status cmd_clear_coach_history(const state::AppState& state) {
  const std::filesystem::path path = coach_history_path(state.settings_path);
  auto lock = lock_file(path);
  std::error_code ec;
  std::filesystem::remove(path, ec);  // false without an error when there was no file
  if (ec) return error(os_error_text(ec.value()));
  return ok_status();
}

std::uint64_t day_word_count(const state::AppState& state, std::string_view date) {
  const auto day = calendar::parse_date(date);
  if (!day) return 0;
  const auto window = calendar::day_window_ms(*day);
  if (!window) return 0;
  // Timestamps are unsigned but the window is signed; a larger value would turn negative in the
  // cast below, so such an entry is skipped.
  constexpr auto kLatest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t words = 0;
  for (const records::Entry& entry : history::history_list(*state.history_store)) {
    if (entry.error || entry.timestamp_unix_ms > kLatest) continue;
    const auto t = static_cast<std::int64_t>(entry.timestamp_unix_ms);
    // The end is exclusive: an entry stamped exactly at the next midnight belongs to the next day.
    if (t >= window->first && t < window->second) words += entry.word_count;
  }
  return words;
}

}  // namespace quorbel::language
