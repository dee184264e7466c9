/*
 * Forwards each page command to the matching store function, adding no checks, locking or logging.
 * One result is consistent in itself, but two calls may see different moments of the store.
 */
#include "history/history_commands.h"

namespace quorbel::history {

std::vector<records::Entry> cmd_history_list(const HistoryStore& store) {
  return history_list(store);
}

std::vector<records::Entry> cmd_history_search(const HistoryStore& store, std::string_view query) {
  return history_search(store, query);
}

records::HistoryTotals cmd_history_totals(const HistoryStore& store) {
  return history_totals(store);
}

std::uint64_t cmd_history_total_count(const HistoryStore& store) {
  return history_total_count(store);
}

std::vector<records::DayStatRow> cmd_daily_stats(const HistoryStore& store) {
  return history_daily_stats(store);
}

}  // namespace quorbel::history
