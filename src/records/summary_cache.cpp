/*
 * Loads and saves the summary map as a whole and keeps nothing in memory between calls. A lookup
 * therefore parses the complete file, while changing one entry means loading the map, editing it
 * and saving all of it.
 */
#include "records/summary_cache.h"

#include <chrono>
#include <cstdint>

#include "records/data_file.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "support/atomic_file.h"

namespace quorbel::records {

Cache load_summaries(const std::filesystem::path& path) {
  auto bytes = read_data_text(path);
  // Two separate cases: the read failed, or it succeeded but yielded no text.
  if (!bytes.ok() || !bytes->has_value()) return {};
  auto cache = read_json<Cache>(**bytes);
  if (!cache.ok()) return {};
  return std::move(*cache);
}

Status save_summaries(const std::filesystem::path& path, const Cache& cache) {
  // The cache was read as empty from a file that does not read; that file is kept.
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // The clamp keeps a clock set before 1970 from wrapping: -1 would otherwise become
  // 18446744073709551615.
  return replace_data_file(path, write_pretty(cache), data_file_before_write<Cache>(path),
                           ms < 0 ? 0 : static_cast<std::uint64_t>(ms));
}

std::optional<DaySummary> cached_summary_lookup(const std::filesystem::path& path,
                                                std::string_view key, std::uint64_t current_count) {
  Cache cache = load_summaries(path);
  auto it = cache.days.find(std::string(key));
  // The count must match exactly: a summary made from 12 entries is refused at 13 and also at 11.
  if (it == cache.days.end() || it->second.count != current_count) return std::nullopt;
  return it->second;
}

std::string day_summary_to_json(const DaySummary& summary) { return write_compact(summary); }

}  // namespace quorbel::records
