// The history commands of the pages: list, search, totals, total count and the per-day
// rows. Each reads the shared store and returns the value the command layer writes as
// compact JSON. Thread-safe, like the store.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "history/history_store.h"
#include "records/history_records.h"

namespace quorbel::history {

// Every kept entry, newest first.
std::vector<records::Entry> cmd_history_list(const HistoryStore& store);

// The entries whose text contains `query` (taken as given, untrimmed), ignoring case.
std::vector<records::Entry> cmd_history_search(const HistoryStore& store, std::string_view query);

// The lifetime totals of the successful dictations.
records::HistoryTotals cmd_history_totals(const HistoryStore& store);

// The lifetime number of successful dictations.
std::uint64_t cmd_history_total_count(const HistoryStore& store);

// One row per local day with successful dictations, dates ascending.
std::vector<records::DayStatRow> cmd_daily_stats(const HistoryStore& store);

}  // namespace quorbel::history
