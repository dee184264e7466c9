/*
 * Turns one local date into the text the model reads. The date becomes a window in milliseconds
 * that filters both the history entries and the stored meetings. Nothing here sorts: the output
 * keeps the order in which the stores list their records.
 */
#include "wiki/day_material.h"

#include "history/history_store.h"
#include "meeting/meeting_store.h"
#include "support/local_calendar.h"

namespace quorbel::wiki {
namespace fs = std::filesystem;

std::vector<records::Meeting> meetings_started_between(const fs::path& meetings_dir,
                                                       std::int64_t start_ms, std::int64_t end_ms) {
  std::vector<records::Meeting> meetings;
  for (const records::MeetingSummary& row : meeting::meeting_list(meetings_dir)) {
    const auto started = static_cast<std::int64_t>(row.started_at_ms);
    // The end is excluded, so with adjoining windows a meeting that starts exactly on the border
    // belongs to the later one only. The test uses the summary row, so meetings outside the window
    // are not loaded.
    if (started < start_ms || started >= end_ms) continue;
    // A meeting that no longer loads (being rewritten, or gone) is left out.
    if (auto loaded = meeting::meeting_load(meetings_dir, row.id); loaded.ok()) {
      meetings.push_back(std::move(*loaded));
    }
  }
  return meetings;
}

std::string day_context_text(const std::vector<records::Entry>& entries,
                             const fs::path& meetings_dir, std::string_view date) {
  const auto day = calendar::parse_date(date);
  // An empty text has no words, so ingest_day would mark such a day processed without a model
  // call.
  if (!day) return {};
  const auto window = calendar::day_window_ms(*day);
  if (!window) return {};
  const auto [start, end] = *window;
  std::string out;
  for (const records::Entry& e : entries) {
    const auto at = static_cast<std::int64_t>(e.timestamp_unix_ms);
    if (e.error || at < start || at >= end) continue;
    out += e.text;
    out += "\n\n";
  }
  for (const records::Meeting& m : meetings_started_between(meetings_dir, start, end)) {
    if (!m.notes) continue;  // the transcript alone is not material
    const records::MeetingNotes& notes = *m.notes;
    // Title, tldr, summary and each action item start on a line of their own; a blank line closes
    // the meeting.
    out += "MEETING: ";
    out += notes.title;
    out += '\n';
    out += notes.tldr;
    out += '\n';
    out += notes.summary;
    out += '\n';
    for (const std::string& item : notes.action_items) {
      out += "- action: ";
      out += item;
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

std::string day_context_text(const state::AppState& state, std::string_view date) {
  return day_context_text(history::history_list(*state.history_store),
                          meeting::meetings_dir(state.settings_path), date);
}

}  // namespace quorbel::wiki
