/*
 * Drives the history store through its free functions and checks what it holds in memory, what it
 * leaves on disk and what it logs. Most tests load a store from a path in the fixture's folder,
 * add entries and compare the list and totals with the file read back; a store built without a
 * path serves where no file is wanted. Each add saves the file, so the file can be read right
 * after it. The last two tests add from several threads at once and check that ids, totals and
 * file still agree.
 */
#include "history/history_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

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
#include "history_store_fixture.h"
#include "log_capture/log_capture.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "support/atomic_file.h"
#include "support/log.h"
#include "test_env/latch.h"
#include "test_env/scoped_env.h"
#include "test_env/test_folder.h"

namespace quorbel::history {
namespace {

using namespace store_testing;

// Loading must not touch a file it cannot make sense of. The first save renames it and only then
// puts a new history in its place, so the user's bytes survive.
TEST_F(HistoryStoreTest, UnreadableFileStartsEmptyAndIsMovedAsideByTheFirstSave) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The first text breaks off inside the array, the second is sound JSON but lacks next_id, and
  // the third holds the byte 0xFF, which never occurs in UTF-8.
  const Case cases[] = {
      {"not JSON", "{\"next_id\": 3, \"entries\": [tru"},
      {"not a history", R"({"entries":[]})"},
      {"not UTF-8", "{\"next_id\":1,\"entries\":[],\"x\":\"\xff\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty folder, or the copy set aside by the case before would be counted
    // among the names below.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write_file(path_, c.bytes);

    auto store = history_load(path_, 500);
    EXPECT_TRUE(history_list(*store).empty());
    EXPECT_EQ(read_file(path_), c.bytes);  // loading alone changes nothing

    // Numbering starts afresh at 1, even in the first case, whose broken text still shows a
    // next_id of 3.
    EXPECT_EQ(history_add(*store, success(1000, 1, 1)).id, 1u);
    const auto names = files_in_dir();
    // Stops here on a wrong count, because names[1] is read below.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "history.json");
    // rfind with start position 0 can match only at the beginning, so this is a prefix test; the
    // rest of the name is left open.
    ASSERT_EQ(names[1].string().rfind("history.json.corrupt-", 0), 0u) << names[1];
    EXPECT_EQ(read_file(dir_ / names[1]), c.bytes);
    EXPECT_EQ(read_persisted().entries.size(), 1u);

    // Only the file found at start-up is set aside; later saves replace our own file.
    history_add(*store, success(2000, 1, 1));
    EXPECT_EQ(files_in_dir().size(), 2u);
    EXPECT_EQ(read_persisted().entries.size(), 2u);
  }
}

// With room for three, five adds leave ids 5, 4 and 3, newest first. The totals are running sums
// and not taken from the list: they stay at 5 entries and 5 * 2 = 10 words after ids 1 and 2 have
// gone.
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

// Entry 3 failed and has its words in the error, not in the text. It turns up for the query that
// matches all, but "MEETING" must find entry 1 alone.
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
  // Both sides have to go through the same Unicode lower-casing; an ASCII-only one would miss
  // "école" in "ÉCOLE". Capital sigma has two small forms, one of them for the end of a word, so
  // text and query must arrive at the same one.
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
    // The ids are collected in the order returned, so the comparison checks newest first as well
    // as the matches.
    for (const Entry& e : history_search(store, c.query)) ids.push_back(e.id);
    EXPECT_EQ(ids, c.ids);
  }
}

// Needs no folder, as building an entry touches no store and no file.
TEST(HistoryEntryNew, CountsRunsOfNonWhiteSpaceAndStampsNow) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t words;
  };
  // Only white space splits words: "don't stop—now !" gives "don't", "stop—now" and "!", so 3. The
  // Unicode blanks U+00A0, U+3000 and U+2003 split too, which a test for ASCII blanks alone would
  // miss.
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
    // A fixed clock lets the time stamp be compared exactly. The value does not fit in 32 bits, so
    // a narrowing on the way would show.
    clock.set_unix_ms(1'765'000'000'123);
    const Entry e = history_entry_new(clock, 0, 1234, c.text);
    EXPECT_EQ(e.word_count, c.words);
    // The entry has no id of its own yet; history_add gives out the real ones, which start at 1.
    EXPECT_EQ(e.id, 0u);
    EXPECT_EQ(e.duration_ms, 1234u);
    EXPECT_EQ(e.text, c.text);
    EXPECT_FALSE(e.error.has_value());
    EXPECT_EQ(e.timestamp_unix_ms, 1'765'000'000'123u);
  }
}

// UINT64_MAX milliseconds lies far past year 9999, so no date can be written for it. The entry's
// words must still be counted, in a daily row of their own.
TEST_F(HistoryStoreTest, EntryOutsideTheCalendarCountsUnderTheEmptyKey) {
  auto store = history_load(path_, 500);
  history_add(*store, success(UINT64_MAX, 2, 5));
  const auto days = history_daily_stats(*store);
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].date, "");
  EXPECT_EQ(days[0].words, 2u);
}

TEST_F(HistoryStoreTest, WriteFailureIsLoggedAndTheStoreGoesOn) {
  // A regular file stands where the path needs a folder, so the save fails whatever rights the
  // test runs with.
  write_file(dir_ / "blocker", "a file where the folder should be");
  auto store = history_load(dir_ / "blocker" / "history.json", 500);
  test::LogCapture capture;
  // The failed save does not reach the caller as an error: the entry gets its id and stays in
  // memory, and only the log tells of it.
  const Entry e = history_add(*store, success(1000, 1, 1));
  EXPECT_EQ(e.id, 1u);
  EXPECT_EQ(history_list(*store).size(), 1u);
  bool logged = false;
  for (const auto& ev : capture.events()) {
    if (ev.level == log::Level::Error && ev.target == "merlisk::history" &&
        ev.message == "failed to persist history") {
      // The reason for the failure has to be in the event's first field, under the name "e", and
      // must not be blank.
      logged = !ev.fields.empty() && ev.fields[0].first == "e" && !ev.fields[0].second.empty();
    }
  }
  EXPECT_TRUE(logged);
}

TEST_F(HistoryStoreTest, StoreWithoutPathWritesNothing) {
  HistoryStore store(std::nullopt, 500);
  EXPECT_EQ(history_add(store, success(1000, 1, 1)).id, 1u);
  // An explicit save has to be a no-op as well, not just the one that follows an add.
  history_persist(store);
  EXPECT_TRUE(files_in_dir().empty());
}

// Four threads add 25 entries each, which must yield the ids 1 to 100 and a file holding all 100
// entries. If a thread could write an older snapshot after a newer one, the last file would lack
// entries.
TEST_F(HistoryStoreTest, ConcurrentAddsGetDistinctIdsAndTheFileHoldsTheLastSnapshot) {
  auto store = history_load(path_, 500);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 25;
  // Holds the threads back until all four have arrived, so that their adds really overlap.
  test::Latch start(kThreads);
  // Sized before the threads start and not resized after; each thread appends to its own inner
  // vector, so no lock is needed.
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
  // A set of 100 distinct ids with smallest 1 and largest 100 leaves no room for a gap.
  EXPECT_EQ(*all.rbegin(), static_cast<std::uint64_t>(kThreads * kPerThread));

  const Persisted saved = read_persisted();
  EXPECT_EQ(saved.next_id, kThreads * kPerThread + 1u);
  EXPECT_EQ(saved.entries.size(), static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(saved.total_success_count, kThreads * kPerThread * 1u);
  // Compares whole entries in order, so the file must match the store's list and not just its
  // length.
  EXPECT_EQ(saved.entries, history_list(*store));
}

// Every history.json a save leaves must agree with itself: a kill can come right after
// any save, and loading keeps stored totals as they stand. Writers and a reader of the
// file run side by side; each file seen must count exactly the entries it holds.
TEST_F(HistoryStoreTest, EverySavedFileCountsExactlyTheEntriesItHolds) {
  // The capacity is well above the 4 * 150 = 600 adds. Were entries dropped, the totals would
  // rightly exceed what the file holds and the checks below would not apply.
  auto store = history_load(path_, 5000);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 150;
  std::atomic<bool> writing{true};
  std::atomic<int> files_seen{0};
  // Only the reader thread writes this, and the test reads it after joining that thread, so it
  // needs no lock.
  std::vector<std::string> torn;
  std::thread reader([&] {
    while (writing.load()) {
      auto bytes = read_file_if_exists(path_, kJsonFileLimit);
      // Until the first save there is no file to read; such rounds are skipped and not counted as
      // seen.
      if (!bytes.ok() || !bytes->has_value()) continue;
      auto file = records::read_json<Persisted>(**bytes);
      if (!file.ok()) continue;
      ++files_seen;
      std::uint64_t words = 0;
      for (const Entry& e : file->entries) words += e.word_count;
      std::uint64_t day_count = 0;
      for (const auto& [key, day] : file->daily) day_count += day.count;
      const std::uint64_t n = file->entries.size();
      // Entries are stored newest first, so the front one has the highest id and the counter must
      // stand one past it.
      const std::uint64_t expected_next = n == 0 ? 1 : file->entries.front().id + 1;
      // Each entry is added with 2 words and 3 ms, so n entries make 3 * n ms; a file with 10
      // entries must say count 10, 20 words, 30 ms and next_id 11.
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
  // The flag falls only after the writers are done, so the reader runs beside them for their whole
  // time; it must be joined before its results are read.
  writing = false;
  reader.join();

  // Without this the test would pass even if the reader had never parsed a file.
  EXPECT_GT(files_seen.load(), 0);
  // The message is built only when the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(torn.empty()) << torn.size() << " torn files, first: " << torn.front();
  const Persisted saved = read_persisted();
  EXPECT_EQ(saved.total_success_count, kThreads * kPerThread * 1u);
}

}  // namespace
}  // namespace quorbel::history
