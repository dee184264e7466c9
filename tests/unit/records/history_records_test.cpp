/*
 * Checks how the dictation history records pass between JSON text and structs, in both directions,
 * and how a history file that cannot be read is set aside. Reading cases go through
 * testing::expect_reads, where a row holds a label, the text, the value wanted or nullopt, and the
 * error text. Writing cases compare exact strings, so member order and layout are part of the
 * contract. The last test joins both halves on disk: it reads a broken file, replaces it, reads
 * the new one back and replaces that again, and its steps depend on that order.
 */
#include "records/history_records.h"

#include <gtest/gtest.h>

#include "record_cases.h"
#include "records/data_file.h"
#include "records/json_write.h"

namespace quorbel::records {
namespace {

using testing::ReadCase;

// The fixed 2, 3 and 4 match timestamp_unix_ms, duration_ms and word_count in the JSON used by the
// reading tests, so a case need only vary the id, text and error.
Entry entry(std::uint64_t id, std::string text, std::optional<std::string> error = std::nullopt) {
  return Entry{id, 2, 3, 4, std::move(text), std::move(error)};
}

// Error columns count bytes up to the point where the reader gave up, so a change to any sample
// text moves the expected numbers. A missing field is reported at the closing brace, a bad number
// at its last digit and a repeated key at its closing quote.
TEST(HistoryRecords, EntryReadsBothFormsWithTheFaultsOfEachField) {
  // Left without its closing brace so that each case can append its own tail. It is 71 bytes long:
  // the first ,"error":null brings that to 84, and the closing quote of a second "error" key falls
  // on column 92, as the duplicate case expects.
  const std::string head =
      R"({"id":1,"timestamp_unix_ms":2,"duration_ms":3,"word_count":4,"text":"a")";
  // In object form a missing error reads as none, but in array form the sixth element must be
  // present, even if it is null. Keep that difference in mind when adding an optional member,
  // because array texts of the old length would then be refused.
  testing::expect_reads<Entry>({
      {"error left out is none", head + "}", entry(1, "a"), ""},
      {"error null is none", head + R"(,"error":null})", entry(1, "a"), ""},
      {"error text kept", head + R"(,"error":"Not signed in"})", entry(1, "a", "Not signed in"),
       ""},
      {"unknown keys skipped", head + R"(,"x":{"y":[1,{"z":"\u00e9"}]},"error":null})",
       entry(1, "a"), ""},
      {"array form of six", R"([1,2,3,4,"a",null])", entry(1, "a"), ""},
      {"array form of five although error is optional", R"([1,2,3,4,"a"])", std::nullopt,
       "invalid length 5, expected struct Entry with 6 elements at line 1 column 13"},
      {"declaration order names the first missing field",
       R"({"id":1,"timestamp_unix_ms":2,"duration_ms":3})", std::nullopt,
       "missing field `word_count` at line 1 column 46"},
      {"negative word count is a usize fault",
       R"({"id":1,"timestamp_unix_ms":2,"duration_ms":3,"word_count":-1,"text":"a"})", std::nullopt,
       "invalid value: integer `-1`, expected usize at line 1 column 61"},
      {"negative id is a u64 fault",
       R"({"id":-1,"timestamp_unix_ms":2,"duration_ms":3,"word_count":1,"text":"a"})", std::nullopt,
       "invalid value: integer `-1`, expected u64 at line 1 column 8"},
      {"repeated key refused at its closing quote", R"({"id":1,"id":1})", std::nullopt,
       "duplicate field `id` at line 1 column 12"},
      {"repeated optional key refused even when null", head + R"(,"error":null,"error":null})",
       std::nullopt, "duplicate field `error` at line 1 column 92"},
      {"not a record", "null", std::nullopt,
       "invalid type: null, expected struct Entry at line 1 column 4"},
  });
}

// next_id and entries are required; the totals and daily fall back to their defaults when absent.
// A default covers absence and not null, so "total_words":null is an error. One malformed day or
// entry fails the whole document, and no partial history is returned.
TEST(HistoryRecords, PersistedReadsWithDefaultsAndFailsOnABadDay) {
  Persisted three;
  three.next_id = 3;
  Persisted with_day;
  with_day.next_id = 1;
  // DayStat takes words, count, duration_ms in that order, so this is the same day as [1,1,2] in
  // array form.
  with_day.daily["2025-01-01"] = DayStat{1, 1, 2};
  // In the seven-element case the reader stops after the sixth value, and the extra 1 at column 16
  // is reported as trailing characters instead of a wrong length.
  testing::expect_reads<Persisted>({
      {"only the required members", R"({"next_id":3,"entries":[]})", three, ""},
      {"array form of two", "[3,[]]", three, ""},
      {"array form of one", "[3]", std::nullopt,
       "invalid length 1, expected struct Persisted with 6 elements at line 1 column 3"},
      {"array form of seven", R"([1,[],0,0,0,{},1])", std::nullopt,
       "trailing characters at line 1 column 16"},
      {"a day without count fails the whole file",
       R"({"next_id":1,"entries":[],"daily":{"2025-01-01":{"words":1,"duration_ms":2}}})",
       std::nullopt, "missing field `count` at line 1 column 75"},
      {"a day in array form", R"({"next_id":1,"entries":[],"daily":{"2025-01-01":[1,1,2]}})",
       with_day, ""},
      {"a repeated day keeps the later value",
       R"({"next_id":1,"entries":[],"daily":{"2025-01-01":[9,9,9],"2025-01-01":[1,1,2]}})",
       with_day, ""},
      {"totals given null are refused", R"({"next_id":1,"entries":[],"total_words":null})",
       std::nullopt, "invalid type: null, expected u64 at line 1 column 44"},
      {"a fractional word count inside an entry",
       R"({"next_id":1,"entries":[{"id":1,"timestamp_unix_ms":2,"duration_ms":3,"word_count":1.5,"text":"a"}]})",
       std::nullopt, "invalid type: floating point `1.5`, expected usize at line 1 column 86"},
      {"a byte-order mark", "\xEF\xBB\xBF{\"next_id\":3,\"entries\":[]}", std::nullopt,
       "expected value at line 1 column 1"},
      {"trailing line breaks and spaces", "{\"next_id\":3,\"entries\":[]}\n \r\n", three, ""},
  });
}

// The whole text is compared, so reordering members or changing the two-space indent fails here.
// An entry without an error still writes "error": null, which keeps the key present in the file.
TEST(HistoryRecords, HistoryFileIsWrittenPrettyWithEveryMemberInOrder) {
  Persisted p;
  p.next_id = 2;
  p.entries.push_back(Entry{1, 1741600000000, 1500, 2, "hello world", std::nullopt});
  p.total_success_count = 1;
  p.total_words = 2;
  p.total_duration_ms = 1500;
  p.daily["2025-03-10"] = DayStat{2, 1, 1500};
  EXPECT_EQ(write_pretty(p), R"({
  "next_id": 2,
  "entries": [
    {
      "id": 1,
      "timestamp_unix_ms": 1741600000000,
      "duration_ms": 1500,
      "word_count": 2,
      "text": "hello world",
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
})");

  // Reading fills in the absent totals, and writing then spells them out, so a file with two
  // members grows to all six after one read and write. Empty containers stay on one line as [] and
  // {}.
  auto minimal = read_json<Persisted>(R"({"next_id":3,"entries":[]})");
  ASSERT_TRUE(minimal.ok());
  EXPECT_EQ(write_pretty(*minimal), R"({
  "next_id": 3,
  "entries": [],
  "total_success_count": 0,
  "total_words": 0,
  "total_duration_ms": 0,
  "daily": {}
})");
}

// Day keys are compared as plain bytes, which puts ISO dates in calendar order. The key "x" shows
// that a key need not be a date to be read, and it sorts last because x is a higher byte than any
// digit.
TEST(HistoryRecords, DaysAreWrittenInByteOrderWhateverOrderTheyWereRead) {
  auto p = read_json<Persisted>(
      R"({"next_id":1,"entries":[],"daily":{"2025-03-10":[1,1,1],"2024-12-31":[2,2,2],"2025-01-02":[3,3,3],"x":[4,4,4]}})");
  ASSERT_TRUE(p.ok()) << p.error_text();
  EXPECT_EQ(write_compact(p->daily), R"({"2024-12-31":{"words":2,"count":2,"duration_ms":2},)"
                                     R"("2025-01-02":{"words":3,"count":3,"duration_ms":3},)"
                                     R"("2025-03-10":{"words":1,"count":1,"duration_ms":1},)"
                                     R"("x":{"words":4,"count":4,"duration_ms":4}})");
}

// HistoryTotals starts with count while DayStatRow has words before count. Both are filled by
// position from plain numbers, so swapping 3 and 40 would compile and only the written text would
// show it.
TEST(HistoryRecords, CommandResultsAreCompactInTheirOwnFieldOrders) {
  struct Case {
    std::string name;
    std::string written;
    std::string expected;
  };
  const Case cases[] = {
      {"totals of an empty history", write_compact(HistoryTotals{}),
       R"({"count":0,"words":0,"duration_ms":0})"},
      {"totals put count first", write_compact(HistoryTotals{3, 40, 5000}),
       R"({"count":3,"words":40,"duration_ms":5000})"},
      {"rows of an empty history", write_compact(std::vector<DayStatRow>{}), "[]"},
      {"a row puts words first",
       write_compact(std::vector<DayStatRow>{{"2025-03-10", 40, 3, 5000}}),
       R"([{"date":"2025-03-10","words":40,"count":3,"duration_ms":5000}])"},
      {"entry list", write_compact(std::vector<Entry>{entry(7, "tab\there \"q\"", "boom")}),
       R"([{"id":7,"timestamp_unix_ms":2,"duration_ms":3,"word_count":4,"text":"tab\there \"q\"","error":"boom"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.written, c.expected);
  }
}

// history.json that no longer reads must survive the store's next write.
TEST(HistoryRecords, CorruptHistoryFileIsKeptBesideTheNewOne) {
  testing::TempDir dir;
  const auto path = dir / "history.json";
  // The text is 32 bytes long and ends just after a comma inside the first entry, which is why the
  // expected error is an end of input at column 32.
  const std::string corrupt = "{\"next_id\":4,\"entries\":[{\"id\":3,";
  testing::write_bytes(path, corrupt);

  auto read = read_data_file<Persisted>(path);
  ASSERT_EQ(read.state, DataFileState::Unreadable);
  EXPECT_EQ(read.error, "EOF while parsing a value at line 1 column 32");
  // A failed read hands back a default Persisted, not the members that were parsed before the
  // fault: next_id was 4 in the text but must not appear here.
  EXPECT_EQ(read.value, Persisted{});

  Persisted fresh;
  fresh.next_id = 2;
  fresh.entries.push_back(entry(1, "new"));
  // With true as the third argument the old file is kept under a name ending in the number passed
  // last. The directory listing is compared whole, so a leftover temporary file would fail the
  // test too.
  ASSERT_TRUE(replace_data_file(path, write_pretty(fresh), true, 1765000000123).ok());
  EXPECT_EQ(testing::entries(dir.path()),
            (std::vector<std::string>{"history.json", "history.json.corrupt-1765000000123"}));
  EXPECT_EQ(testing::read_bytes(dir / "history.json.corrupt-1765000000123"), corrupt);
  EXPECT_EQ(testing::read_bytes(path), write_pretty(fresh));

  // Once replaced, the file reads again and later writes leave the kept copy alone.
  auto again = read_data_file<Persisted>(path);
  ASSERT_EQ(again.state, DataFileState::Loaded);
  EXPECT_EQ(again.value, fresh);
  // With false no second copy appears: the number ending in 999 shows up in no file name, and the
  // listing is the same as before.
  ASSERT_TRUE(replace_data_file(path, write_pretty(Persisted{}), false, 1765000000999).ok());
  EXPECT_EQ(testing::entries(dir.path()),
            (std::vector<std::string>{"history.json", "history.json.corrupt-1765000000123"}));
}

}  // namespace
}  // namespace quorbel::records
