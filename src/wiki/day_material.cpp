#include "wiki/day_material.h"

#include <algorithm>
#include <system_error>

#include "history/history_store.h"
#include "ipc/app_state.h"
#include "records/data_file.h"
#include "support/local_calendar.h"

namespace quorbel::wiki {
namespace fs = std::filesystem;

std::optional<std::pair<std::int64_t, std::int64_t>> local_day_window_ms(std::string_view date) {
  // The coach and the summaries need the same day; this is to be the shared calendar
  // function once it exists.
  const auto day = calendar::parse_date(date);
  if (!day) return std::nullopt;
  const auto next = calendar::add_days(*day, 1);
  if (!next) return std::nullopt;
  const auto start = calendar::local_time_ms(*day, 0, 0, 0);
  const auto end = calendar::local_time_ms(*next, 0, 0, 0);
  if (!start || !end) return std::nullopt;
  return std::make_pair(*start, *end);
}

fs::path meetings_dir_for(const fs::path& settings_path) {
  const fs::path parent = settings_path.parent_path();
  return parent.empty() ? fs::path("meetings") : parent / "meetings";
}

std::vector<records::Meeting> meetings_started_between(const fs::path& meetings_dir,
                                                       std::int64_t start_ms,
                                                       std::int64_t end_ms) {
  std::vector<records::Meeting> meetings;
  std::error_code ec;
  fs::directory_iterator it(meetings_dir, ec);
  if (ec) return meetings;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().extension() != ".json") continue;
    auto read = records::read_data_file<records::Meeting>(it->path());
    if (read.state != records::DataFileState::Loaded) continue;
    const auto started = static_cast<std::int64_t>(read.value.started_at_ms);
    if (started < start_ms || started >= end_ms) continue;
    meetings.push_back(std::move(read.value));
  }
  std::stable_sort(meetings.begin(), meetings.end(),
                   [](const records::Meeting& a, const records::Meeting& b) {
                     return a.started_at_ms > b.started_at_ms;
                   });
  return meetings;
}

std::string day_context_text(const std::vector<records::Entry>& entries,
                             const fs::path& meetings_dir, std::string_view date) {
  const auto window = local_day_window_ms(date);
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

std::string day_context_text(const AppHandle& app, std::string_view date) {
  auto state = app.try_state<ipc::AppState>();
  if (!state) return {};
  return day_context_text(history::history_list(*state->history_store),
                          meetings_dir_for(state->settings_path), date);
}

}  // namespace quorbel::wiki
