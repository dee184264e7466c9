// The store's days in the local time zone: a suite per zone, run on Windows as a program
// of its own with TZ set (Wine takes the zone from TZ when a program starts), on Linux
// with the zone switched inside the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "history_store_fixture.h"
#include "log_capture/log_capture.h"
#include "records/json_write.h"

namespace quorbel::history {
namespace {

using namespace store_testing;

// Gives the zone a suite name of its own, by which it can be run alone, while keeping the
// fixture's folder and helpers.
class Zone_America_New_York : public HistoryStoreTest {};

// Pins the file format byte for byte: member order, two-space indent, a null error written out and
// no line end after the last brace.
TEST_F(Zone_America_New_York, FirstAddWithoutFileGetsIdOneAndWritesSixMembersInOrder) {
  ScopedTimeZone tz(kNewYork);
  auto store = history_load(path_, 500);
  EXPECT_TRUE(history_list(*store).empty());
  // Loading from a missing file must not create one; the first add does.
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
  // No temporary file may stay behind under this name once the save is done.
  EXPECT_FALSE(fs::exists(dir_ / "history.json.tmp"));
}

// 600 entries are stored but only 500 fit, so ids 600 to 101 are kept. The totals still cover the
// whole file, since dropping an entry must not take away its counts.
TEST_F(Zone_America_New_York, LoadKeepsCapacityButCountsEveryStoredEntry) {
  ScopedTimeZone tz(kNewYork);
  Persisted file;
  file.next_id = 601;
  for (std::uint64_t id = 600; id >= 1; --id) {  // newest first
    // Every tenth id failed, which makes 60 failures and 540 successes. The ids are added as
    // milliseconds, so all entries fall within a second after noon and share one day.
    Entry e = id % 10 == 0 ? failure(kMarch9Noon + id, 7) : success(kMarch9Noon + id, 3, 100);
    e.id = id;
    file.entries.push_back(e);
  }
  // Totals and daily rows are not filled in here, so loading has to work them out from the
  // entries.
  write_file(path_, records::write_pretty(file));

  test::LogCapture capture;
  auto store = history_load(path_, 500);
  const auto list = history_list(*store);
  ASSERT_EQ(list.size(), 500u);
  EXPECT_EQ(list.front().id, 600u);
  EXPECT_EQ(list.back().id, 101u);
  const auto totals = history_totals(*store);
  // Counting after the cut to 500 would give 450, as 50 of the ids 101 to 600 failed.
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

  // The add goes on from the rebuilt totals: count 540 + 1 and words 1620 + 1. The new id 601
  // pushes out 101, so the list stays at 500.
  history_add(*store, success(kMarch10At2359, 1, 1));
  const Persisted saved = read_persisted();
  EXPECT_EQ(saved.entries.size(), 500u);
  EXPECT_EQ(saved.entries.front().id, 601u);
  EXPECT_EQ(saved.total_success_count, 541u);
  EXPECT_EQ(saved.total_words, 540u * 3 + 1);
}

// Each total is judged by itself: a stored one that is not zero wins over the entries, a zero one
// is summed again. The daily rows are rebuilt only when there are none.
TEST_F(Zone_America_New_York, LoadTakesStoredFiguresAndRebuildsOnlyZeroOrEmptyOnes) {
  ScopedTimeZone tz(kNewYork);
  struct Case {
    const char* name;
    std::string file;
    std::uint64_t next_id;
    records::HistoryTotals totals;
    std::vector<records::DayStatRow> days;
  };
  // Three entries, of which the one with id 3 failed. The other two give count 2, words 2 + 1 = 3
  // and duration 10 + 30 = 40 ms, one on each day; their missing error member reads as no error.
  const std::string two_entries =
      R"([{"id":4,"timestamp_unix_ms":1741665540000,"duration_ms":10,"word_count":2,"text":"a b"},
          {"id":3,"timestamp_unix_ms":1741536000000,"duration_ms":20,"word_count":5,"text":"x",
           "error":"e"},
          {"id":2,"timestamp_unix_ms":1741536000000,"duration_ms":30,"word_count":1,"text":"c"}])";
  // In the second case count 90 and duration 7 stay, though the entries say otherwise, and only
  // the zero words become 3. In the fourth the counter says 2 while id 4 is in use, so the next id
  // is 5. The array form gives the members by position, here next_id 7 and no entries.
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
    // Replaces what the add at the end of the case before has saved.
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
    // The id given to a new entry shows the counter. A failed entry is used and added last, so the
    // figures compared above are not disturbed.
    EXPECT_EQ(history_add(*store, failure(1, 1)).id, c.next_id);
  }
}

// The failure uses up id 2, so the next success gets 3 and the file says 4. Its 900 ms appear
// nowhere: the totals are 4 + 1 words and 400 + 100 ms, and the 10th gets no daily row.
TEST_F(Zone_America_New_York, FailedEntryTakesAnIdButNoTotals) {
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

// The save writes its text straight from the store, into a buffer kept from the last
// save: each file must still be exactly the record writer's text of what it holds, also
// when it is shorter than the one before.
TEST_F(Zone_America_New_York, EverySaveIsTheRecordTextOfWhatItHolds) {
  ScopedTimeZone tz(kNewYork);
  auto store = history_load(path_, 3);
  // Reads the file into a record and writes that out again; the two texts must be equal. The size
  // is returned so that a later save can be shown to be shorter.
  const auto saved_as_written = [&] {
    const std::string bytes = read_file(path_);
    EXPECT_EQ(bytes, records::write_pretty(read_persisted()));
    return bytes.size();
  };
  const Entry failed = history_add(*store, failure(kMarch9Noon, 7));
  saved_as_written();
  // Brings in a two-byte character, quotes and a line break, which test the escaping of both
  // writers against each other.
  history_add(*store, success(kMarch10At2359, 3, 10, "caf\xc3\xa9 \"quoted\"\n line"));
  saved_as_written();
  // Makes the longest text, so that the buffer has grown before the shorter saves come.
  history_add(*store, success(kMarch9Noon, 40, 10, std::string(2000, 'x')));
  const std::size_t longest = saved_as_written();
  // The store holds exactly three entries by now, so the failed one is still there to be replaced.
  ASSERT_TRUE(history_replace_failed(*store, failed.id, 5, "ok"));
  saved_as_written();
  // Three adds push out all three earlier entries, the long one with them. Bytes left over in the
  // buffer from that save would spoil the comparison below.
  for (int i = 0; i < 3; ++i) history_add(*store, success(kMarch9Noon, 1, 1, "short"));
  EXPECT_LT(saved_as_written(), longest);
}

// A retry that succeeds belongs to the day on which the user first spoke, not to the day of the
// retry, and must be counted a single time.
TEST_F(Zone_America_New_York, ReplaceFailedCountsOnTheOriginalDayOnce) {
  ScopedTimeZone tz(kNewYork);
  auto store = history_load(path_, 500);
  const Entry yesterday_failed = history_add(*store, failure(kMarch9Noon, 100));
  const Entry today_ok = history_add(*store, success(kMarch10At2359, 1, 50));

  struct Case {
    const char* name;
    std::uint64_t id;
    bool replaced;
  };
  // The order matters: the second case is refused only because the first has already turned that
  // entry into a success.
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
      // A refused replace must leave the file's bytes as they were.
      EXPECT_EQ(read_file(path_), before);
    }
  }

  const auto list = history_list(*store);
  ASSERT_EQ(list.size(), 2u);
  // Newest first puts the older entry, the retried one, at index 1.
  const Entry& retried = list[1];
  EXPECT_EQ(retried.id, yesterday_failed.id);
  EXPECT_EQ(retried.timestamp_unix_ms, kMarch9Noon);
  // The text is kept with its blanks and line end, while the words are counted from it anew:
  // "retried", "text" and "now" make 3.
  EXPECT_EQ(retried.text, "  retried\ttext now\n");
  EXPECT_EQ(retried.word_count, 3u);
  EXPECT_EQ(retried.duration_ms, 2500u);
  EXPECT_FALSE(retried.error.has_value());

  const auto days = history_daily_stats(*store);
  ASSERT_EQ(days.size(), 2u);
  // Daily rows come in order of date, so the 9th is first although its success was counted last.
  EXPECT_EQ(days[0].date, "2025-03-09");
  EXPECT_EQ(days[0].words, 3u);
  EXPECT_EQ(days[0].count, 1u);
  EXPECT_EQ(days[0].duration_ms, 2500u);
  EXPECT_EQ(days[1].date, "2025-03-10");
  EXPECT_EQ(days[1].count, 1u);

  const auto t = history_totals(*store);
  EXPECT_EQ(t.count, 2u);
  EXPECT_EQ(t.words, 4u);
  // 2500 + 50 ms: the 100 ms of the failed attempt were never in the totals, so nothing has to be
  // taken off.
  EXPECT_EQ(t.duration_ms, 2550u);
  EXPECT_EQ(read_persisted().entries[1].error, std::nullopt);
}

TEST_F(Zone_America_New_York, DayKeyFollowsTheLocalTimeZone) {
  ScopedTimeZone tz(kNewYork);
  EXPECT_EQ(day_key(kMarch10At2359), "2025-03-10");  // 03:59 UTC on the 11th
  // One minute on is local midnight, where the key has to change.
  EXPECT_EQ(day_key(kMarch10At2359 + 60000), "2025-03-11");
}

TEST(Zone_Asia_Tokyo, DayKeyFollowsTheLocalTimeZone) {
  // In this notation the sign is reversed: JST-9 means nine hours ahead of UTC. The first stamp
  // below is 15:00 UTC on 31 December, and one millisecond less is still the old year in Tokyo.
  ScopedTimeZone tz("JST-9");
  EXPECT_EQ(day_key(1735657200000), "2025-01-01");  // local midnight
  EXPECT_EQ(day_key(1735657199999), "2024-12-31");
}

TEST(Zone_UTC, DayKeyFollowsTheLocalTimeZone) {
  struct Case {
    std::uint64_t unix_ms;
    std::string key;
  };
  // The same stamp that falls on the 10th in New York is the 11th here. Year 10000 begins at
  // 253402300800000, the first value without a four-digit year. Taken as a signed number,
  // UINT64_MAX would be -1 and wrongly land in 1969.
  const Case cases[] = {
      {kMarch10At2359, "2025-03-11"},
      {0, "1970-01-01"},
      {253402300800000, ""},  // year 10000
      {UINT64_MAX, ""},
  };
  ScopedTimeZone tz("UTC0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unix_ms);
    EXPECT_EQ(day_key(c.unix_ms), c.key);
  }
}

}  // namespace
}  // namespace quorbel::history
