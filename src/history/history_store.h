// The record of dictations: at most `capacity` entries (newest first), the lifetime
// totals of the error-free ones and a per-day tally, kept in memory and written whole to
// history.json after every change. One store per process, shared through AppState.
//
// Thread-safe: every function may be called from any thread. One mutex guards the store's
// data (the entries, the next id, the three totals and the daily tally): every change
// and every reader takes it once and copies under it, so the three totals, the queue and
// the tally always come from one moment, and each saved file is one moment of the store.
// Writing the file does not hold it: a second lock, taken first, serialises whole saves,
// so history.json always holds one complete snapshot and no reader waits for file output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/day_key.h"
#include "platform/clock.h"
#include "records/data_file.h"
#include "records/history_records.h"

namespace quorbel::history {

class HistoryStore {
 public:
  // An empty store. Without a path it lives in memory only and persisting does nothing.
  HistoryStore(std::optional<std::filesystem::path> path, std::size_t capacity);
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  const std::optional<std::filesystem::path>& path() const { return path_; }
  std::size_t capacity() const { return capacity_; }

 private:
  friend std::shared_ptr<HistoryStore> history_load(const std::filesystem::path& path,
                                                    std::size_t capacity);
  friend records::Entry history_add(HistoryStore& store, records::Entry entry);
  friend bool history_replace_failed(HistoryStore& store, std::uint64_t id,
                                     std::uint64_t duration_ms, std::string_view text);
  friend std::vector<records::Entry> history_list(const HistoryStore& store);
  friend std::vector<records::Entry> history_search(const HistoryStore& store,
                                                    std::string_view query);
  friend records::HistoryTotals history_totals(const HistoryStore& store);
  friend std::uint64_t history_total_count(const HistoryStore& store);
  friend std::vector<records::DayStatRow> history_daily_stats(const HistoryStore& store);
  friend void history_persist(HistoryStore& store);

  // Counts an error-free entry in the lifetime totals and on the day `key`. Needs mutex_.
  void count_success(const std::string& key, const records::Entry& entry);

  const std::optional<std::filesystem::path> path_;
  const std::size_t capacity_;

  // An entry with its text as it stands in the file, kept so that a save writes only the
  // entries that are new or changed since the last; empty until a save writes it.
  struct KeptEntry {
    records::Entry entry;
    std::string file_text;
  };
  mutable std::mutex mutex_;
  std::deque<KeptEntry> entries_;                  // guarded by mutex_; newest at the front
  std::uint64_t next_id_ = 1;                      // guarded by mutex_; never 0
  std::uint64_t total_success_count_ = 0;          // guarded by mutex_
  std::uint64_t total_words_ = 0;                  // guarded by mutex_
  std::uint64_t total_duration_ms_ = 0;            // guarded by mutex_
  std::map<std::string, records::DayStat> daily_;  // guarded by mutex_

  // Held over a whole save; taken before mutex_, never while holding it.
  std::mutex persist_mutex_;
  // What the load found under the path, until a save has replaced it: a file that did
  // not read is moved aside by the first save instead of being overwritten, and one
  // whose read failed is never written over. Guarded by persist_mutex_.
  records::DataFileFound found_at_load_;
  // The last saved text's buffer, reused by the next save. Guarded by persist_mutex_.
  std::string persist_text_;
};

// Builds the store from history.json at `path`; never fails. A missing, unreadable or
// unparsable file gives an empty store (next id 1); an unreadable or unparsable one is
// kept and moved aside by the first save. When the read itself failed (too many open
// files, an I/O error) the file may hold the whole history: every save is refused and
// logged, and the file stays as it is. Totals stored as 0 and an empty `daily` are
// rebuilt from every entry of the file; only the first `capacity` entries are kept.
std::shared_ptr<HistoryStore> history_load(const std::filesystem::path& path, std::size_t capacity);

// A new error-free entry stamped with the clock's current time; `word_count` counts the
// maximal runs of non-white-space characters of `text`.
records::Entry history_entry_new(const platform::Clock& clock, std::uint64_t id,
                                 std::uint64_t duration_ms, std::string_view text);

// Gives the entry the next id, counts it when error-free, drops the oldest entry when
// full, stores it at the front and saves. Returns the stored copy with its id.
records::Entry history_add(HistoryStore& store, records::Entry entry);

// Turns the failed entry `id` into a success with this text and duration, counted on the
// entry's own day, and saves. False (and nothing changed) when the store holds no failed
// entry with that id.
bool history_replace_failed(HistoryStore& store, std::uint64_t id, std::uint64_t duration_ms,
                            std::string_view text);

// Every entry, newest first.
std::vector<records::Entry> history_list(const HistoryStore& store);

// The entries whose lower-cased text contains the lower-cased query (an empty query
// matches all), newest first. Error texts are not searched.
std::vector<records::Entry> history_search(const HistoryStore& store, std::string_view query);

// The three lifetime totals, taken at one moment.
records::HistoryTotals history_totals(const HistoryStore& store);

std::uint64_t history_total_count(const HistoryStore& store);

// One row per day key, ascending.
std::vector<records::DayStatRow> history_daily_stats(const HistoryStore& store);

// Writes history.json whole (temporary file, then renamed over). A failure is logged and
// the next change tries again; the store itself is unaffected.
void history_persist(HistoryStore& store);

}  // namespace quorbel::history
