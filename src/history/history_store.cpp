#include "history/history_store.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "records/data_file.h"
#include "records/json_write.h"
#include "support/log.h"
#include "support/text.h"

namespace quorbel::history {

using records::DayStat;
using records::DayStatRow;
using records::Entry;
using records::HistoryTotals;
using records::Persisted;

namespace {

constexpr std::string_view kTarget = "merlisk::history";

// Where an entry stands in the file: in the top object's "entries" list.
constexpr std::size_t kEntryDepth = 2;

std::uint64_t now_unix_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void add_to_day(std::map<std::string, DayStat>& daily, const std::string& key, const Entry& entry) {
  DayStat& day = daily[key];
  day.words += entry.word_count;
  day.count += 1;
  day.duration_ms += entry.duration_ms;
}

}  // namespace

HistoryStore::HistoryStore(std::optional<std::filesystem::path> path, std::size_t capacity)
    : path_(std::move(path)), capacity_(capacity) {}

std::shared_ptr<HistoryStore> history_load(const std::filesystem::path& path,
                                           std::size_t capacity) {
  auto store = std::make_shared<HistoryStore>(path, capacity);
  auto read = records::read_data_file<Persisted>(path);
  if (read.state != records::DataFileState::Loaded) {
    // Starting empty is right, but the file may hold the user's history: the first save
    // moves a damaged one aside, and none may write over one whose read failed.
    store->found_at_load_ = std::move(read);
    return store;
  }

  Persisted& file = read.value;
  if (file.total_success_count == 0 || file.total_words == 0 || file.total_duration_ms == 0) {
    std::uint64_t count = 0, words = 0, duration = 0;
    for (const Entry& e : file.entries) {
      if (e.error) continue;
      ++count;
      words += e.word_count;
      duration += e.duration_ms;
    }
    if (file.total_success_count == 0) file.total_success_count = count;
    if (file.total_words == 0) file.total_words = words;
    if (file.total_duration_ms == 0) file.total_duration_ms = duration;
  }
  if (file.daily.empty()) {
    for (const Entry& e : file.entries) {
      if (!e.error) add_to_day(file.daily, day_key(e.timestamp_unix_ms), e);
    }
  }

  std::uint64_t largest_id = 0;
  for (const Entry& e : file.entries) largest_id = std::max(largest_id, e.id);
  if (file.entries.size() > capacity) file.entries.resize(capacity);

  // A counter that lags behind the stored ids would hand out an id twice.
  std::uint64_t next_id = std::max<std::uint64_t>(file.next_id, 1);
  if (largest_id != UINT64_MAX) next_id = std::max(next_id, largest_id + 1);

  const std::size_t kept = file.entries.size();
  for (Entry& e : file.entries) store->entries_.push_back({std::move(e), {}});
  store->next_id_ = next_id;
  store->total_success_count_ = file.total_success_count;
  store->total_words_ = file.total_words;
  store->total_duration_ms_ = file.total_duration_ms;
  store->daily_ = std::move(file.daily);

  log::info(kTarget, "loaded history from disk",
            {{"loaded", static_cast<std::uint64_t>(kept)},
             {"total_success_count", file.total_success_count},
             {"total_words", file.total_words}});
  return store;
}

Entry history_entry_new(const platform::Clock& clock, std::uint64_t id, std::uint64_t duration_ms,
                        std::string_view text) {
  Entry e;
  e.id = id;
  const std::int64_t now = clock.unix_ms();
  e.timestamp_unix_ms = now < 0 ? 0 : static_cast<std::uint64_t>(now);
  e.duration_ms = duration_ms;
  e.word_count = text::word_count(text);
  e.text = std::string(text);
  return e;
}

void HistoryStore::count_success(const std::string& key, const Entry& entry) {
  total_success_count_ += 1;
  total_words_ += entry.word_count;
  total_duration_ms_ += entry.duration_ms;
  add_to_day(daily_, key, entry);
}

Entry history_add(HistoryStore& store, Entry entry) {
  // Computed before the lock: the calendar lookup is the slowest step.
  const std::string key = entry.error ? std::string{} : day_key(entry.timestamp_unix_ms);
  {
    std::lock_guard l(store.mutex_);
    entry.id = store.next_id_;
    store.next_id_ += 1;
    if (!entry.error) store.count_success(key, entry);
    while (!store.entries_.empty() && store.entries_.size() >= store.capacity_) {
      store.entries_.pop_back();
    }
    if (store.capacity_ > 0) store.entries_.push_front({entry, {}});
  }
  history_persist(store);
  return entry;
}

bool history_replace_failed(HistoryStore& store, std::uint64_t id, std::uint64_t duration_ms,
                            std::string_view text) {
  {
    std::lock_guard l(store.mutex_);
    Entry* found = nullptr;
    for (auto& kept : store.entries_) {
      if (kept.entry.id == id && kept.entry.error) {
        found = &kept.entry;
        kept.file_text.clear();
        break;
      }
    }
    if (found == nullptr) return false;
    found->word_count = text::word_count(text);
    found->duration_ms = duration_ms;
    found->text = std::string(text);
    found->error.reset();
    // The success counts on the day the dictation was made, not the day of the retry.
    store.count_success(day_key(found->timestamp_unix_ms), *found);
  }
  history_persist(store);
  return true;
}

std::vector<Entry> history_list(const HistoryStore& store) {
  std::lock_guard l(store.mutex_);
  std::vector<Entry> out;
  out.reserve(store.entries_.size());
  for (const auto& kept : store.entries_) out.push_back(kept.entry);
  return out;
}

std::vector<Entry> history_search(const HistoryStore& store, std::string_view query) {
  const std::string needle = text::to_lower(query);
  // Lower-casing every text is the slow part: it works on a copy, outside the lock.
  std::vector<Entry> out = history_list(store);
  std::erase_if(out, [&](const Entry& e) {
    return text::to_lower(e.text).find(needle) == std::string::npos;
  });
  return out;
}

HistoryTotals history_totals(const HistoryStore& store) {
  std::lock_guard l(store.mutex_);
  return {store.total_success_count_, store.total_words_, store.total_duration_ms_};
}

std::uint64_t history_total_count(const HistoryStore& store) {
  std::lock_guard l(store.mutex_);
  return store.total_success_count_;
}

std::vector<DayStatRow> history_daily_stats(const HistoryStore& store) {
  std::lock_guard l(store.mutex_);
  std::vector<DayStatRow> rows;
  rows.reserve(store.daily_.size());
  for (const auto& [date, day] : store.daily_) {
    rows.push_back({date, day.words, day.count, day.duration_ms});
  }
  return rows;
}

void history_persist(HistoryStore& store) {
  if (!store.path_) return;
  // Held over snapshot and write, so saves from two threads never interleave and the
  // later snapshot is the one left on disk.
  std::lock_guard save(store.persist_mutex_);

  records::JsonWriter w(records::Layout::Pretty, std::move(store.persist_text_));
  {
    // One moment of the store: a snapshot taken piecemeal could count an entry in the
    // totals that is missing from the written queue, and a kill after that save would
    // leave the file's totals ahead of its entries for good. The text is the snapshot: it
    // is written straight from the store, with the members of `Persisted` in their order;
    // an entry is laid out once and its text kept, so a save after a dictation lays out
    // one entry and copies the others.
    std::lock_guard l(store.mutex_);
    w.begin_object();
    w.key("next_id");
    w.u64(store.next_id_);
    w.key("entries");
    w.begin_array();
    for (auto& [e, file_text] : store.entries_) {
      if (file_text.empty()) {
        auto one = records::JsonWriter::nested(records::Layout::Pretty, kEntryDepth);
        records::write_json(one, e);
        file_text = one.take();
      }
      w.rendered(file_text);
    }
    w.end_array();
    w.key("total_success_count");
    w.u64(store.total_success_count_);
    w.key("total_words");
    w.u64(store.total_words_);
    w.key("total_duration_ms");
    w.u64(store.total_duration_ms_);
    w.key("daily");
    records::write_json(w, store.daily_);
    w.end_object();
  }

  store.persist_text_ = w.take();
  const std::string& text = store.persist_text_;
  Status written =
      records::replace_data_file(*store.path_, text, store.found_at_load_, now_unix_ms());
  if (!written.ok()) {
    log::error(kTarget, "failed to persist history", {{"e", written.error_text()}});
    return;
  }
  store.found_at_load_ = {};
}

}  // namespace quorbel::history
