/*
 * Reads the wiki's state file and records processed days in it by a read, change and replace
 * cycle.
 */
#include "records/wiki_records.h"

#include <algorithm>

#include "records/data_file.h"
#include "records/json_write.h"
#include "support/atomic_file.h"

namespace quorbel::records {

namespace {
std::filesystem::path state_path(const std::filesystem::path& wiki_dir) {
  return wiki_dir / "state.json";
}
}  // namespace

WikiState load_wiki_state(const std::filesystem::path& wiki_dir) {
  return read_data_file<WikiState>(state_path(wiki_dir)).value;
}

Status mark_day_processed(const std::filesystem::path& wiki_dir, std::string_view day,
                          std::uint64_t now_unix_ms) {
  const auto path = state_path(wiki_dir);
  // Taken before the read and held until return, so another holder of this lock cannot add a day
  // between the read and the replacement.
  auto lock = lock_file(path);
  auto stored = read_data_file<WikiState>(path);
  auto& dates = stored.value.processed_dates;
  if (std::find(dates.begin(), dates.end(), day) == dates.end()) {
    dates.emplace_back(day);
    // Text order equals calendar order for "%Y-%m-%d" with four-digit years.
    std::sort(dates.begin(), dates.end());
  }
  return replace_data_file(path, write_pretty(stored.value), stored, now_unix_ms);
}

}  // namespace quorbel::records
