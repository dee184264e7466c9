// The summary cache, summaries.json: every day or week summary the backend wrote, under
// its key ("%Y-%m-%d" for a day, "week:" plus today's date for a week), with the number
// of entries it was made from. A stored summary is reused only while that number still
// matches. The file is the only state; any fault in it reads as an empty cache, since a
// miss only costs a new request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record.h"
#include "support/result.h"

namespace quorbel::records {

struct DaySummary {
  std::uint64_t count = 0;  // error-free entries of the period when made ("usize")
  std::string text;
  std::uint64_t generated_at_unix = 0;  // Unix seconds; 0 before 1970

  static constexpr std::string_view record_name = "DaySummary";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required<Usize>("count", &DaySummary::count),
                      required("text", &DaySummary::text),
                      required("generated_at_unix", &DaySummary::generated_at_unix)};
  }
  bool operator==(const DaySummary&) const = default;
};

struct Cache {
  std::map<std::string, DaySummary> days;  // keys compared byte for byte, never normalised

  static constexpr std::string_view record_name = "Cache";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("days", &Cache::days)};
  }
  bool operator==(const Cache&) const = default;
};

// The cache held in the file at `path`; a missing, unreadable or malformed file gives an
// empty cache, silently.
Cache load_summaries(const std::filesystem::path& path);

// Replaces the file's whole content with `cache`, pretty, creating missing folders. The
// new text goes to a temporary file that is renamed over, so an overlapping save never
// leaves a mix of two writes. The error carries the system's message.
Status save_summaries(const std::filesystem::path& path, const Cache& cache);

// The stored summary under `key` when its count equals `current_count`; none otherwise,
// also when the file is missing or unreadable. Reads the file afresh; never writes.
std::optional<DaySummary> cached_summary_lookup(const std::filesystem::path& path,
                                                std::string_view key, std::uint64_t current_count);

// The compact JSON text of `summary`: the result of the summarize commands.
std::string day_summary_to_json(const DaySummary& summary);

}  // namespace quorbel::records
