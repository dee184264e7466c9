/*
 * Keeps an append-only Markdown journal of ingest events and works out which days still await
 * ingest. Writing and reading are separate paths: an append reports every failure through its
 * status, while the status query treats an unreadable journal as an empty one. The query joins
 * three sources, namely the pages in the folder, the saved state compared with the daily word
 * counts, and the journal's end.
 */
#include "wiki/wiki_state.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_set>

#include "history/history_store.h"
#include "records/data_file.h"
#include "state/app_state.h"
#include "support/atomic_file.h"
#include "support/local_calendar.h"
#include "support/open_file.h"
#include "wiki/wiki_pages.h"

namespace quorbel::wiki {
namespace fs = std::filesystem;

Status append_wiki_log(const fs::path& wiki_dir, std::string_view date, std::string_view entry) {
  std::error_code ec;
  fs::create_directories(wiki_dir, ec);
  // A folder that already exists sets no error, so this stops only a folder that could not be
  // made.
  if (ec) return error(os_error_text(ec.value()));
  std::string line = "## [";
  line += date;
  line += "] ingest | ";
  line += entry;
  // Runs over the whole line, so a break in the date is flattened too. The record's own line feed
  // is added afterwards, or it would become a space as well.
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  line += '\n';

  // A FIFO planted as the log fails the append instead of blocking it.
  UniqueFd fd = open_for_append(wiki_dir / "log.md");
  if (!fd.valid()) return error(os_error_text(errno));
  // One write, so that the line lands whole at the end.
  if (int err = write_all(fd.get(), line); err != 0) return error(os_error_text(err));
  // Closing can report a write error that the write itself did not, so the append succeeds only
  // after it.
  if (int err = fd.close(); err != 0) return error(os_error_text(err));
  return ok_status();
}

std::vector<std::string> pending_wiki_days(const WikiState& state,
                                           const std::vector<records::DayStatRow>& rows,
                                           std::string_view today) {
  // The set holds views into the strings of `state`, which must stay unchanged while it is in use.
  const std::unordered_set<std::string_view> done(state.processed_dates.begin(),
                                                  state.processed_dates.end());
  std::vector<std::string> days;
  for (const auto& row : rows) {
    // Text order matches calendar order for zero-padded year-month-day dates. An empty `today`
    // leaves nothing pending, since no string sorts before the empty one.
    if (row.words >= kPendingWordMinimum && std::string_view(row.date) < today &&
        !done.contains(row.date)) {
      days.push_back(row.date);
    }
  }
  std::sort(days.begin(), days.end(), std::greater<>());
  return days;
}

std::vector<std::string> wiki_log_tail(const fs::path& wiki_dir, std::size_t count) {
  std::vector<std::string> tail;
  auto text = records::read_data_text(wiki_dir / "log.md", kMarkdownFileLimit);
  if (!text.ok() || !text->has_value()) return tail;
  std::string_view rest = **text;
  // Without this return an empty journal would yield one empty line from the loop below.
  if (rest.empty()) return tail;
  // A final line feed ends the last line rather than starting an empty one.
  bool ended = rest.ends_with('\n');
  if (ended) rest.remove_suffix(1);
  // Walk back from the end: only the last lines are wanted.
  while (tail.size() < count) {
    const std::size_t lf = rest.rfind('\n');
    std::string_view line = lf == std::string_view::npos ? rest : rest.substr(lf + 1);
    // A CR is dropped only where a line feed followed it: "a\r\nb\r" gives "b\r", then "a".
    if (ended && line.ends_with('\r')) line.remove_suffix(1);
    ended = true;
    tail.emplace_back(line);
    if (lf == std::string_view::npos) break;
    rest = rest.substr(0, lf);
  }
  return tail;
}

WikiStatus wiki_status(const fs::path& wiki_dir, const std::vector<records::DayStatRow>& rows,
                       std::string_view today) {
  WikiStatus status;
  status.pages = list_wiki_pages(wiki_dir).size();
  status.pending = pending_wiki_days(load_wiki_state(wiki_dir), rows, today);
  status.log_tail = wiki_log_tail(wiki_dir, 5);
  return status;
}

WikiStatus cmd_wiki_status(state::AppState& state, std::int64_t now_unix_ms) {
  // If the local date cannot be worked out, `today` is empty and the pending list comes back
  // empty.
  return wiki_status(wiki_dir_for(state.settings_path),
                     history::history_daily_stats(*state.history_store),
                     calendar::today(now_unix_ms).value_or(""));
}

}  // namespace quorbel::wiki
