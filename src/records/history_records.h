// The dictation history as it is stored in history.json and handed to the pages.
// `Persisted` is the whole file (written pretty); `Entry` is one dictation; `DayStat`
// holds one local day's counters. `DayStatRow` and `HistoryTotals` are only written, as
// command results. Only error-free entries (error is none) count in any total.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.h"

namespace quorbel::records {

// One dictation.
struct Entry {
  std::uint64_t id = 0;
  std::uint64_t timestamp_unix_ms = 0;
  std::uint64_t duration_ms = 0;
  std::uint64_t word_count = 0;  // a size count: named "usize" in read errors
  std::string text;
  std::optional<std::string> error;  // none for a successful dictation

  static constexpr std::string_view record_name = "Entry";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("id", &Entry::id),
                      required("timestamp_unix_ms", &Entry::timestamp_unix_ms),
                      required("duration_ms", &Entry::duration_ms),
                      required<Usize>("word_count", &Entry::word_count),
                      required("text", &Entry::text),
                      optional("error", &Entry::error)};
  }
  bool operator==(const Entry&) const = default;
};

// The counters of one local day.
struct DayStat {
  std::uint64_t words = 0;
  std::uint64_t count = 0;
  std::uint64_t duration_ms = 0;

  static constexpr std::string_view record_name = "DayStat";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("words", &DayStat::words), required("count", &DayStat::count),
                      required("duration_ms", &DayStat::duration_ms)};
  }
  bool operator==(const DayStat&) const = default;
};

// The whole of history.json. The totals and `daily` are lifetime figures: dropping old
// entries never lowers them. `daily` is keyed by "%Y-%m-%d", so byte order is date order.
struct Persisted {
  std::uint64_t next_id = 0;
  std::vector<Entry> entries;  // newest first
  std::uint64_t total_success_count = 0;
  std::uint64_t total_words = 0;
  std::uint64_t total_duration_ms = 0;
  std::map<std::string, DayStat> daily;

  static constexpr std::string_view record_name = "Persisted";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("next_id", &Persisted::next_id),
                      required("entries", &Persisted::entries),
                      defaulted("total_success_count", &Persisted::total_success_count),
                      defaulted("total_words", &Persisted::total_words),
                      defaulted("total_duration_ms", &Persisted::total_duration_ms),
                      defaulted("daily", &Persisted::daily)};
  }
  bool operator==(const Persisted&) const = default;
};

// One row of the per-day result; written only.
struct DayStatRow {
  std::string date;
  std::uint64_t words = 0;
  std::uint64_t count = 0;
  std::uint64_t duration_ms = 0;

  static constexpr std::string_view record_name = "DayStatRow";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("date", &DayStatRow::date), required("words", &DayStatRow::words),
                      required("count", &DayStatRow::count),
                      required("duration_ms", &DayStatRow::duration_ms)};
  }
};

// The lifetime totals; written only. Note `count` comes before `words` here.
struct HistoryTotals {
  std::uint64_t count = 0;
  std::uint64_t words = 0;
  std::uint64_t duration_ms = 0;

  static constexpr std::string_view record_name = "HistoryTotals";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("count", &HistoryTotals::count),
                      required("words", &HistoryTotals::words),
                      required("duration_ms", &HistoryTotals::duration_ms)};
  }
};

}  // namespace quorbel::records
