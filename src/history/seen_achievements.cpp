/*
 * Reads and replaces a list of ids kept beside the settings file. Reading hands failures to the
 * caller, while a save locks the file, looks at what is stored and only then writes.
 */
#include "history/seen_achievements.h"

#include <chrono>
#include <cstdint>

#include "records/data_file.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "records/settings.h"
#include "support/atomic_file.h"

namespace quorbel::history {

std::filesystem::path achievements_path(const std::filesystem::path& settings_path) {
  return beside_settings(settings_path, "achievements.json");
}

Result<std::vector<std::string>> cmd_get_seen_achievements(
    const std::filesystem::path& settings_path) {
  auto bytes = records::read_data_text(achievements_path(settings_path));
  if (!bytes.ok()) return bytes.error();
  // A file that does not exist yet is an empty list, not an error.
  if (!bytes->has_value()) return std::vector<std::string>{};
  return records::read_json<std::vector<std::string>>(**bytes);
}

Status cmd_save_seen_achievements(const std::filesystem::path& settings_path,
                                  const std::vector<std::string>& ids) {
  const std::filesystem::path path = achievements_path(settings_path);
  // Held until return, so the look at the stored file and its replacement stay one step among
  // holders of this lock.
  auto lock = lock_file(path);
  // Read for its outcome rather than its ids: replace_data_file uses it to tell whether the
  // present file must first be moved aside.
  const auto stored = records::read_data_file<std::vector<std::string>>(path);
  // Only names the kept copy of an unreadable file.
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  return records::replace_data_file(path, records::write_compact(ids), stored,
                                    static_cast<std::uint64_t>(now_ms < 0 ? 0 : now_ms));
}

}  // namespace quorbel::history
