#include "history/history_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform/fake_clock.h"
#include "log_capture/log_capture.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "support/atomic_file.h"
#include "support/log.h"
#include "test_env/latch.h"
#include "test_env/no_free_descriptors.h"
#include "test_env/scoped_env.h"
#include "test_env/test_folder.h"

namespace quorbel::history {
namespace {

namespace fs = std::filesystem;
using records::DayStat;
using records::Entry;
using records::Persisted;

using test::ScopedTimeZone;

// New York's rules written out, so the test needs no zone database.
constexpr const char* kNewYork = "EST5EDT,M3.2.0/2,M11.1.0/2";
// 2025-03-09 12:00 and 2025-03-10 23:59 New York time (EDT).
constexpr std::uint64_t kMarch9Noon = 1741536000000;
constexpr std::uint64_t kMarch10At2359 = 1741665540000;

Entry success(std::uint64_t ts, std::uint64_t words, std::uint64_t duration,
              std::string text = "some words") {
  Entry e;
  e.timestamp_unix_ms = ts;
  e.word_count = words;
  e.duration_ms = duration;
  e.text = std::move(text);
  return e;
}

Entry failure(std::uint64_t ts, std::uint64_t duration, std::string message = "network down") {
  Entry e;
  e.timestamp_unix_ms = ts;
  e.duration_ms = duration;
  e.error = std::move(message);
  return e;
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_test_folder("history_store_");
    path_ = dir_ / "history.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
  }
  std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  Persisted read_persisted() {
    auto r = records::read_json<Persisted>(read_file(path_));
    EXPECT_TRUE(r.ok()) << r.error_text();
    return r.ok() ? *r : Persisted{};
  }
  std::vector<fs::path> files_in_dir() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
  fs::path path_;
};

TEST_F(HistoryStoreTest, FirstAddWithoutFileGetsIdOneAndWritesSixMembersInOrder) {
  ScopedTimeZone tz(kNewYork);
  auto store = history_load(path_, 500);
  EXPECT_TRUE(history_list(*store).empty());
  EXPECT_FALSE(fs::exists(path_));

  Entry added = history_add(*store, success(kMarch10At2359, 2, 1500, "hello there"));
  EXPECT_EQ(added.id, 1u);

  const std::string text = read_file(path_);
  const std::string expected = R"({
  "next_id": 2,
  "entries": [
    {
      "id": 1,
      "timestamp_unix_ms": 1741665540000,
      "duration_ms": 1500,
      "word_count": 2,
      "text": "hello there",
      "error": null
    }
  ],
  "total_success_count": 1,
  "total_words": 2,
  "total_duration_ms": 1500,
  "daily": {
    "2025-03-10": {
      "words": 2,
      "count": 1,
      "duration_ms": 1500
    }
  }
})";
  EXPECT_EQ(text, expected);
  EXPECT_FALSE(fs::exists(dir_ / "history.json.tmp"));
}

TEST_F(HistoryStoreTest, LoadKeepsCapacityButCountsEveryStoredEntry) {
  ScopedTimeZone tz(kNewYork);
  Persisted file;
  file.next_id = 601;
  for (std::uint64_t id = 600; id >= 1; --id) {  // newest first
    Entry e = id % 10 == 0 ? failure(kMarch9Noon + id, 7) : success(kMarch9Noon + id, 3, 100);
    e.id = id;
    file.entries.push_back(e);
  }
  write_file(path_, records::write_pretty(file));

  test::LogCapture capture;
  auto store = history_load(path_, 500);
  const auto list = history_list(*store);
  ASSERT_EQ(list.size(), 500u);
  EXPECT_EQ(list.front().id, 600u);
  EXPECT_EQ(list.back().id, 101u);
  const auto totals = history_totals(*store);
  EXPECT_EQ(totals.count, 540u);  // every id but the 60 failed ones
  EXPECT_EQ(totals.words, 540u * 3);
  EXPECT_EQ(totals.duration_ms, 540u * 100);
  const auto days = history_daily_stats(*store);
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].date, "2025-03-09");
  EXPECT_EQ(days[0].count, 540u);
  EXPECT_TRUE(capture.contains("loaded history from disk"));
  EXPECT_TRUE(capture.contains("loaded=500"));
  EXPECT_TRUE(capture.contains("total_success_count=540"));

  history_add(*store, success(kMarch10At2359, 1, 1));
  const Persisted saved = read_persisted();
  EXPECT_EQ(saved.entries.size(), 500u);
  EXPECT_EQ(saved.entries.front().id, 601u);
  EXPECT_EQ(saved.total_success_count, 541u);
  EXPECT_EQ(saved.total_words, 540u * 3 + 1);
}

TEST_F(HistoryStoreTest, LoadTakesStoredFiguresAndRebuildsOnlyZeroOrEmptyOnes) {
  ScopedTimeZone tz(kNewYork);
  struct Case {
    const char* name;
    std::string file;
    std::uint64_t next_id;
    records::HistoryTotals totals;
    std::vector<records::DayStatRow> days;
  };
  const std::string two_entries =
      R"([{"id":4,"timestamp_unix_ms":1741665540000,"duration_ms":10,"word_count":2,"text":"a b"},
          {"id":3,"timestamp_unix_ms":1741536000000,"duration_ms":20,"word_count":5,"text":"x",
           "error":"e"},
          {"id":2,"timestamp_unix_ms":1741536000000,"duration_ms":30,"word_count":1,"text":"c"}])";
  const Case cases[] = {
      {"missing totals and daily are rebuilt from error-free entries",
       R"({"next_id":5,"entries":)" + two_entries + "}",
       5,
       {2, 3, 40},
       {{"2025-03-09", 1, 1, 30}, {"2025-03-10", 2, 1, 10}}},
      {"stored figures are taken as they are, zero ones recomputed",
       R"({"next_id":5,"entries":)" + two_entries +
           R"(,"total_success_count":90,"total_words":0,"total_duration_ms":7,
              "daily":{"2020-01-01":{"words":9,"count":8,"duration_ms":7}}})",
       5,
       {90, 3, 7},
       {{"2020-01-01", 9, 8, 7}}},
      {"next_id 0 becomes 1", R"({"next_id":0,"entries":[]})", 1, {0, 0, 0}, {}},
      {"a counter behind the stored ids moves past them",
       R"({"next_id":2,"entries":)" + two_entries + "}",
       5,
       {2, 3, 40},
       {{"2025-03-09", 1, 1, 30}, {"2025-03-10", 2, 1, 10}}},
      {"the array form reads too", R"([7,[]])", 7, {0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path_, c.file);
    auto store = history_load(path_, 500);
    const auto t = history_totals(*store);
    EXPECT_EQ(t.count, c.totals.count);
    EXPECT_EQ(t.words, c.totals.words);
    EXPECT_EQ(t.duration_ms, c.totals.duration_ms);
    EXPECT_EQ(history_total_count(*store), c.totals.count);
    const auto days = history_daily_stats(*store);
    ASSERT_EQ(days.size(), c.days.size());
    for (std::size_t i = 0; i < days.size(); ++i) {
      EXPECT_EQ(days[i].date, c.days[i].date);
      EXPECT_EQ(days[i].words, c.days[i].words);
      EXPECT_EQ(days[i].count, c.days[i].count);
      EXPECT_EQ(days[i].duration_ms, c.days[i].duration_ms);
    }
    EXPECT_EQ(history_add(*store, failure(1, 1)).id, c.next_id);
  }
}

TEST_F(HistoryStoreTest, UnreadableFileStartsEmptyAndIsMovedAsideByTheFirstSave) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"not JSON", "{\"next_id\": 3, \"entries\": [tru"},
      {"not a history", R"({"entries":[]})"},
      {"not UTF-8", "{\"next_id\":1,\"entries\":[],\"x\":\"\xff\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write_file(path_, c.bytes);

    auto store = history_load(path_, 500);
    EXPECT_TRUE(history_list(*store).empty());
    EXPECT_EQ(read_file(path_), c.bytes);  // loading alone changes nothing

    EXPECT_EQ(history_add(*store, success(1000, 1, 1)).id, 1u);
    const auto names = files_in_dir();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "history.json");
    ASSERT_EQ(names[1].string().rfind("history.json.corrupt-", 0), 0u) << names[1];
    EXPECT_EQ(read_file(dir_ / names[1]), c.bytes);
    EXPECT_EQ(read_persisted().entries.size(), 1u);

    // Only the file found at start-up is set aside; later saves replace our own file.
    history_add(*store, success(2000, 1, 1));
    EXPECT_EQ(files_in_dir().size(), 2u);
    EXPECT_EQ(read_persisted().entries.size(), 2u);
  }
}

// A read that fails (no descriptor free at start-up) says nothing of the file, which may
// hold the whole history: the store starts empty, but no save may replace that file or
// move it aside as damaged.
TEST_F(HistoryStoreTest, FileWhoseReadFailedAtLoadIsNeverWrittenOver) {
  auto earlier = history_load(path_, 500);
  history_add(*earlier, success(1000, 2, 3));
  history_add(*earlier, success(2000, 4, 5));
  const std::string users = read_file(path_);

  std::shared_ptr<HistoryStore> store;
  bool full = false;
  {
    test::NoFreeDescriptors none;
    full = none.full();
    store = history_load(path_, 500);
  }
  ASSERT_TRUE(full) << "the descriptor table did not fill";
  EXPECT_TRUE(history_list(*store).empty());

  test::LogCapture capture;
  EXPECT_EQ(history_add(*store, success(3000, 1, 1)).id, 1u);
  EXPECT_EQ(history_list(*store).size(), 1u);  // kept in memory
  history_add(*store, success(4000, 1, 1));
  EXPECT_EQ(read_file(path_), users);
  EXPECT_EQ(files_in_dir(), std::vector<fs::path>{"history.json"});
  int refusals = 0;
  for (const auto& ev : capture.events()) {
    if (ev.level == log::Level::Error && ev.message == "failed to persist history") {
      ++refusals;
      ASSERT_FALSE(ev.fields.empty());
      EXPECT_EQ(
          ev.fields[0].second,
          R"x("could not be read, so it is not replaced: Too many open files (os error 24)")x");
    }
  }
  EXPECT_EQ(refusals, 2);
}

TEST_F(HistoryStoreTest, FailedEntryTakesAnIdButNoTotals) {
  ScopedTimeZone tz(kNewYork);
  auto store = history_load(path_, 500);
  history_add(*store, success(kMarch9Noon, 4, 400));
  const Entry failed = history_add(*store, failure(kMarch10At2359, 900));
  EXPECT_EQ(failed.id, 2u);
  EXPECT_EQ(history_add(*store, success(kMarch9Noon, 1, 100)).id, 3u);

  const auto t = history_totals(*store);
  EXPECT_EQ(t.count, 2u);
  EXPECT_EQ(t.words, 5u);
  EXPECT_EQ(t.duration_ms, 500u);
  const auto days = history_daily_stats(*store);
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].date, "2025-03-09");
  EXPECT_EQ(read_persisted().next_id, 4u);
  EXPECT_EQ(history_list(*store).size(), 3u);
}

TEST_F(HistoryStoreTest, FullStoreDropsTheOldestButKeepsItsCounts) {
  auto store = history_load(path_, 3);
  for (int i = 0; i < 5; ++i) history_add(*store, success(1000 + i, 2, 10));
  const auto list = history_list(*store);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, 5u);
  EXPECT_EQ(list[2].id, 3u);
  EXPECT_EQ(history_totals(*store).count, 5u);
  EXPECT_EQ(history_totals(*store).words, 10u);
  EXPECT_EQ(read_persisted().entries.size(), 3u);
}

// The save writes its text straight from the store, into a buffer kept from the last
// save: each file must still be exactly the record writer's text of what it holds, also
// when it is shorter than the one before.
TEST_F(HistoryStoreTest, EverySaveIsTheRecordTextOfWhatItHolds) {
  ScopedTimeZone tz(kNewYork);
  auto store = history_load(path_, 3);
  const auto saved_as_written = [&] {
    const std::string bytes = read_file(path_);
    EXPECT_EQ(bytes, records::write_pretty(read_persisted()));
    return bytes.size();
  };
  const Entry failed = history_add(*store, failure(kMarch9Noon, 7));
  saved_as_written();
  history_add(*store, success(kMarch10At2359, 3, 10, "caf\xc3\xa9 \"quoted\"\n line"));
  saved_as_written();
  history_add(*store, success(kMarch9Noon, 40, 10, std::string(2000, 'x')));
  const std::size_t longest = saved_as_written();
  ASSERT_TRUE(history_replace_failed(*store, failed.id, 5, "ok"));
  saved_as_written();
  for (int i = 0; i < 3; ++i) history_add(*store, success(kMarch9Noon, 1, 1, "short"));
  EXPECT_LT(saved_as_written(), longest);
}

TEST_F(HistoryStoreTest, ReplaceFailedCountsOnTheOriginalDayOnce) {
  ScopedTimeZone tz(kNewYork);
  auto store = history_load(path_, 500);
  const Entry yesterday_failed = history_add(*store, failure(kMarch9Noon, 100));
  const Entry today_ok = history_add(*store, success(kMarch10At2359, 1, 50));

  struct Case {
    const char* name;
    std::uint64_t id;
    bool replaced;
  };
  const Case cases[] = {
      {"failed entry becomes a success", yesterday_failed.id, true},
      {"second replace of the same id", yesterday_failed.id, false},
      {"an entry that never failed", today_ok.id, false},
      {"an unknown id", 99, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = read_file(path_);
    EXPECT_EQ(history_replace_failed(*store, c.id, 2500, "  retried\ttext now\n"), c.replaced);
    if (!c.replaced) {
      EXPECT_EQ(read_file(path_), before);
    }
  }

  const auto list = history_list(*store);
  ASSERT_EQ(list.size(), 2u);
  const Entry& retried = list[1];
  EXPECT_EQ(retried.id, yesterday_failed.id);
  EXPECT_EQ(retried.timestamp_unix_ms, kMarch9Noon);
  EXPECT_EQ(retried.text, "  retried\ttext now\n");
  EXPECT_EQ(retried.word_count, 3u);
  EXPECT_EQ(retried.duration_ms, 2500u);
  EXPECT_FALSE(retried.error.has_value());

  const auto days = history_daily_stats(*store);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].date, "2025-03-09");
  EXPECT_EQ(days[0].words, 3u);
  EXPECT_EQ(days[0].count, 1u);
  EXPECT_EQ(days[0].duration_ms, 2500u);
  EXPECT_EQ(days[1].date, "2025-03-10");
  EXPECT_EQ(days[1].count, 1u);

  const auto t = history_totals(*store);
  EXPECT_EQ(t.count, 2u);
  EXPECT_EQ(t.words, 4u);
  EXPECT_EQ(t.duration_ms, 2550u);
  EXPECT_EQ(read_persisted().entries[1].error, std::nullopt);
}

TEST_F(HistoryStoreTest, SearchLowerCasesBothSidesAndSkipsErrors) {
  HistoryStore store(std::nullopt, 500);
  history_add(store, success(1, 1, 1, "Meeting at the ÉCOLE"));
  history_add(store, success(2, 1, 1, "straße und Fluss"));
  history_add(store, failure(3, 1, "meeting failed"));
  history_add(store, success(4, 1, 1, "ΟΔΟΣ"));

  struct Case {
    const char* name;
    std::string query;
    std::vector<std::uint64_t> ids;
  };
  const Case cases[] = {
      {"empty query matches all, newest first", "", {4, 3, 2, 1}},
      {"upper-case query finds mixed text", "MEETING", {1}},
      {"non-ASCII query lower-cased", "école", {1}},
      {"sharp s matches itself", "STRAßE", {2}},
      {"upper-case Greek query", "ΟΔΟΣ", {4}},
      {"query kept untrimmed", " und ", {2}},
      {"no match", "zebra", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint64_t> ids;
    for (const Entry& e : history_search(store, c.query)) ids.push_back(e.id);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST(HistoryEntryNew, CountsRunsOfNonWhiteSpaceAndStampsNow) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t words;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"blanks only", " \t\r\n ", 0},
      {"tab, leading blanks and trailing newline", "  one\ttwo\n", 2},
      {"punctuation is part of a word", "don't stop—now !", 3},
      {"no-break and ideographic spaces separate", "a\u00A0b\u3000c\u2003d", 4},
      {"zero-width space is not white space", "a\u200Bb", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeClock clock;
    clock.set_unix_ms(1'765'000'000'123);
    const Entry e = history_entry_new(clock, 0, 1234, c.text);
    EXPECT_EQ(e.word_count, c.words);
    EXPECT_EQ(e.id, 0u);
    EXPECT_EQ(e.duration_ms, 1234u);
    EXPECT_EQ(e.text, c.text);
    EXPECT_FALSE(e.error.has_value());
    EXPECT_EQ(e.timestamp_unix_ms, 1'765'000'000'123u);
  }
}

TEST(DayKey, FollowsTheLocalTimeZone) {
  struct Case {
    const char* tz;
    std::uint64_t unix_ms;
    std::string key;
  };
  const Case cases[] = {
      {kNewYork, kMarch10At2359, "2025-03-10"},  // 03:59 UTC on the 11th
      {kNewYork, kMarch10At2359 + 60000, "2025-03-11"},
      {"UTC0", kMarch10At2359, "2025-03-11"},
      {"JST-9", 1735657200000, "2025-01-01"},  // local midnight
      {"JST-9", 1735657199999, "2024-12-31"},
      {"UTC0", 0, "1970-01-01"},
      {"UTC0", 253402300800000, ""},  // year 10000
      {"UTC0", UINT64_MAX, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.unix_ms));
    ScopedTimeZone tz(c.tz);
    EXPECT_EQ(day_key(c.unix_ms), c.key);
  }
}

TEST_F(HistoryStoreTest, EntryOutsideTheCalendarCountsUnderTheEmptyKey) {
  auto store = history_load(path_, 500);
  history_add(*store, success(UINT64_MAX, 2, 5));
  const auto days = history_daily_stats(*store);
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].date, "");
  EXPECT_EQ(days[0].words, 2u);
}

TEST_F(HistoryStoreTest, WriteFailureIsLoggedAndTheStoreGoesOn) {
  write_file(dir_ / "blocker", "a file where the folder should be");
  auto store = history_load(dir_ / "blocker" / "history.json", 500);
  test::LogCapture capture;
  const Entry e = history_add(*store, success(1000, 1, 1));
  EXPECT_EQ(e.id, 1u);
  EXPECT_EQ(history_list(*store).size(), 1u);
  bool logged = false;
  for (const auto& ev : capture.events()) {
    if (ev.level == log::Level::Error && ev.target == "merlisk::history" &&
        ev.message == "failed to persist history") {
      logged = !ev.fields.empty() && ev.fields[0].first == "e" && !ev.fields[0].second.empty();
    }
  }
  EXPECT_TRUE(logged);
}

TEST_F(HistoryStoreTest, StoreWithoutPathWritesNothing) {
  HistoryStore store(std::nullopt, 500);
  EXPECT_EQ(history_add(store, success(1000, 1, 1)).id, 1u);
  history_persist(store);
  EXPECT_TRUE(files_in_dir().empty());
}

TEST_F(HistoryStoreTest, ConcurrentAddsGetDistinctIdsAndTheFileHoldsTheLastSnapshot) {
  auto store = history_load(path_, 500);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 25;
  test::Latch start(kThreads);
  std::vector<std::vector<std::uint64_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kPerThread; ++i) {
        ids[t].push_back(history_add(*store, success(1000, 2, 3)).id);
        (void)history_list(*store);
        (void)history_totals(*store);
      }
    });
  }
  for (auto& th : threads) th.join();

  std::set<std::uint64_t> all;
  for (const auto& v : ids) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), static_cast<std::uint64_t>(kThreads * kPerThread));

  const Persisted saved = read_persisted();
  EXPECT_EQ(saved.next_id, kThreads * kPerThread + 1u);
  EXPECT_EQ(saved.entries.size(), static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(saved.total_success_count, kThreads * kPerThread * 1u);
  EXPECT_EQ(saved.entries, history_list(*store));
}

// Every history.json a save leaves must agree with itself: a kill can come right after
// any save, and loading keeps stored totals as they stand. Writers and a reader of the
// file run side by side; each file seen must count exactly the entries it holds.
TEST_F(HistoryStoreTest, EverySavedFileCountsExactlyTheEntriesItHolds) {
  auto store = history_load(path_, 5000);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 150;
  std::atomic<bool> writing{true};
  std::atomic<int> files_seen{0};
  std::vector<std::string> torn;
  std::thread reader([&] {
    while (writing.load()) {
      auto bytes = read_file_if_exists(path_, kJsonFileLimit);
      if (!bytes.ok() || !bytes->has_value()) continue;
      auto file = records::read_json<Persisted>(**bytes);
      if (!file.ok()) continue;
      ++files_seen;
      std::uint64_t words = 0;
      for (const Entry& e : file->entries) words += e.word_count;
      std::uint64_t day_count = 0;
      for (const auto& [key, day] : file->daily) day_count += day.count;
      const std::uint64_t n = file->entries.size();
      const std::uint64_t expected_next = n == 0 ? 1 : file->entries.front().id + 1;
      if (file->total_success_count != n || file->total_words != words ||
          file->total_duration_ms != 3 * n || day_count != n || file->next_id != expected_next) {
        torn.push_back(fmt::format("{} entries, next_id {}, count {}, words {}, daily {}", n,
                                   file->next_id, file->total_success_count, file->total_words,
                                   day_count));
      }
    }
  });
  test::Latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kPerThread; ++i) (void)history_add(*store, success(1000, 2, 3));
    });
  }
  for (auto& th : threads) th.join();
  writing = false;
  reader.join();

  EXPECT_GT(files_seen.load(), 0);
  EXPECT_TRUE(torn.empty()) << torn.size() << " torn files, first: " << torn.front();
  const Persisted saved = read_persisted();
  EXPECT_EQ(saved.total_success_count, kThreads * kPerThread * 1u);
}

}  // namespace
}  // namespace quorbel::history
