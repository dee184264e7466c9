/*
 * Covers the summary cache from the reading of its records to the file on disk. Reading a record
 * directly reports a precise error, but load_summaries turns a faulty or missing file into an
 * empty cache, and cached_summary_lookup then finds nothing. save_summaries writes exactly the
 * cache it is given, so adding a day means loading, changing and saving in that order. The file
 * tests each use their own TempDir.
 */
#include "records/summary_cache.h"

#include <gtest/gtest.h>

#include "record_cases.h"
#include "records/json_write.h"

namespace quorbel::records {
namespace {

TEST(SummaryCache, RecordsReadInBothFormsWithTheirTexts) {
  // All three fields are required, so an array of two fails at its closing bracket, column 7. A
  // negative number is reported at its last digit, and the type named differs by field: usize for
  // count, u64 for the time stamp.
  testing::expect_reads<DaySummary>({
      {"object form", R"({"count":3,"text":"A calm day.","generated_at_unix":1765000000})",
       DaySummary{3, "A calm day.", 1765000000}, ""},
      {"array form", R"([3,"t",0])", DaySummary{3, "t", 0}, ""},
      {"array form of two", R"([3,"t"])", std::nullopt,
       "invalid length 2, expected struct DaySummary with 3 elements at line 1 column 7"},
      {"negative count names usize", R"({"count":-1,"text":"","generated_at_unix":0})",
       std::nullopt, "invalid value: integer `-1`, expected usize at line 1 column 11"},
      {"negative time stamp", R"({"count":1,"text":"","generated_at_unix":-5})", std::nullopt,
       "invalid value: integer `-5`, expected u64 at line 1 column 43"},
      {"no text", R"({"count":1,"generated_at_unix":0})", std::nullopt,
       "missing field `text` at line 1 column 33"},
  });
  // Expected by two cases below. Days are map keys, not record fields, so a repeated day is no
  // error: [3,"t",5] replaces [1,"old",1].
  Cache one;
  one.days["2025-03-10"] = DaySummary{3, "t", 5};
  testing::expect_reads<Cache>({
      {"empty object", "{}", std::nullopt, "missing field `days` at line 1 column 2"},
      {"empty array", "[]", std::nullopt,
       "invalid length 0, expected struct Cache with 1 element at line 1 column 2"},
      {"array form", R"([{"2025-03-10":[3,"t",5]}])", one, ""},
      {"later of two equal keys wins",
       R"({"days":{"2025-03-10":[1,"old",1],"2025-03-10":[3,"t",5]}})", one, ""},
      {"not a record", "5", std::nullopt,
       "invalid type: integer `5`, expected struct Cache at line 1 column 1"},
  });
}

TEST(SummaryCache, AnyFaultInTheFileReadsAsAnEmptyCache) {
  testing::TempDir dir;
  const auto path = dir / "summaries.json";
  struct Case {
    std::string name;
    std::string bytes;
  };
  // Two rows, the empty days and the array holding an empty map, are valid and simply hold
  // nothing. One bad entry discards the whole file: the good 2025-03-09 is lost along with the
  // negative time stamp. A count of 1.0 is refused although its value is whole.
  const Case cases[] = {
      {"no days", "{}"},
      {"empty array", "[]"},
      {"empty file", ""},
      {"empty days", R"({"days":{}})"},
      {"array form of an empty map", "[{}]"},
      {"a summary lacking a field", R"({"days":{"2025-03-10":{"count":3,"text":"t"}}})"},
      {"one negative time stamp among good ones",
       R"({"days":{"2025-03-09":[1,"a",5],"2025-03-10":{"count":3,"text":"t","generated_at_unix":-1}}})"},
      {"fractional count", R"({"days":{"2025-03-10":[1.0,"t",5]}})"},
      {"not UTF-8", "{\"days\":{\"2025-03-10\":[1,\"\xff\",5]}}"},
      {"bad syntax", R"({"days":{"2025-03-10":[1,"t",5]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_bytes(path, c.bytes);
    EXPECT_EQ(load_summaries(path), Cache{});
    // Several rows do contain this day with count 3, so a lookup that looked past the fault would
    // find something.
    EXPECT_EQ(cached_summary_lookup(path, "2025-03-10", 3), std::nullopt);
  }
  std::filesystem::remove(path);
  EXPECT_EQ(load_summaries(path), Cache{});
  // A count of zero must not match a day that is absent. Neither call creates the file.
  EXPECT_EQ(cached_summary_lookup(path, "2025-03-10", 0), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SummaryCache, SavingOverAFileThatDoesNotReadKeepsItAside) {
  testing::TempDir dir;
  const auto path = dir / "summaries.json";
  // Cut off inside the days object, so it cannot be read.
  testing::write_bytes(path, "{\"days\": {");
  Cache cache;
  cache.days["2025-03-05"] = DaySummary{3, "day text", 1765000000};
  ASSERT_TRUE(save_summaries(path, cache).ok());
  EXPECT_EQ(load_summaries(path), cache);
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (!e.path().filename().string().starts_with("summaries.json.corrupt-")) continue;
    ++kept;
    EXPECT_EQ(testing::read_bytes(e.path()), "{\"days\": {");
  }
  EXPECT_EQ(kept, 1);
  ASSERT_TRUE(save_summaries(path, Cache{}).ok());  // a file that reads is just replaced
  // The two entries are summaries.json and the copy kept by the first save. A third would mean
  // that the second save had set aside a good file or left a temporary one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(SummaryCache, LookupNeedsTheExactKeyAndTheSameCount) {
  testing::TempDir dir;
  const auto path = dir / "summaries.json";
  Cache cache;
  cache.days["2025-03-05"] = DaySummary{3, "day text", 1765000000};
  cache.days["week:2025-03-05"] = DaySummary{9, "week text", 1765000100};
  ASSERT_TRUE(save_summaries(path, cache).ok());

  struct Case {
    std::string key;
    std::uint64_t count;
    std::optional<DaySummary> expected;
  };
  // The counts 2 and 4 lie on either side of the stored 3 and both miss, so a summary is reused
  // only for an equal count. Keys are compared byte for byte: an unpadded date, a trailing space
  // or a capital WEEK finds nothing.
  const Case cases[] = {
      {"2025-03-05", 3, DaySummary{3, "day text", 1765000000}},
      {"2025-03-05", 2, std::nullopt},
      {"2025-03-05", 4, std::nullopt},
      {"2025-3-5", 3, std::nullopt},
      {"2025-03-05 ", 3, std::nullopt},
      {"week:2025-03-05", 9, DaySummary{9, "week text", 1765000100}},
      {"WEEK:2025-03-05", 9, std::nullopt},
      {"week:2025-03-06", 9, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " / " + std::to_string(c.count));
    EXPECT_EQ(cached_summary_lookup(path, c.key, c.count), c.expected);
  }
}

TEST(SummaryCache, SaveWritesTheWholeCachePrettyAndReplacesAKey) {
  testing::TempDir dir;
  const auto path = dir / "a" / "b" / "summaries.json";  // folders not there yet
  Cache cache;
  ASSERT_TRUE(save_summaries(path, cache).ok());
  // An empty map stays on one line as {}, and no newline ends the file.
  EXPECT_EQ(testing::read_bytes(path), "{\n  \"days\": {}\n}");

  cache.days["2025-03-10"] = DaySummary{3, "first", 5};
  ASSERT_TRUE(save_summaries(path, cache).ok());
  // Starts from what is on disk, since the save replaces the whole file and would drop days
  // missing from the cache.
  cache = load_summaries(path);
  cache.days["2025-03-10"] = DaySummary{4, "line one\nline \"two\"", 6};
  ASSERT_TRUE(save_summaries(path, cache).ok());
  // In this raw string \n and \" are two characters each, which is how JSON escapes the newline
  // and quotes set above. The day appears once, with its new values.
  EXPECT_EQ(testing::read_bytes(path), R"({
  "days": {
    "2025-03-10": {
      "count": 4,
      "text": "line one\nline \"two\"",
      "generated_at_unix": 6
    }
  }
})");
  // No temporary file may remain beside the result.
  EXPECT_EQ(testing::entries(path.parent_path()), std::vector<std::string>{"summaries.json"});
}

TEST(SummaryCache, UnreadableFileIsReplacedByTheNextSave) {
  testing::TempDir dir;
  const auto path = dir / "summaries.json";
  testing::write_bytes(path,
                       R"({"days":{"2025-03-09":{"count":1,"text":"a","generated_at_unix":-1}}})");
  // The negative time stamp makes this an empty cache, so 2025-03-09 is absent from the next save.
  Cache cache = load_summaries(path);
  cache.days["2025-03-10"] = DaySummary{2, "b", 7};
  ASSERT_TRUE(save_summaries(path, cache).ok());
  Cache only_new;
  only_new.days["2025-03-10"] = DaySummary{2, "b", 7};
  EXPECT_EQ(load_summaries(path), only_new);
}

TEST(SummaryCache, SaveFailsWithTheSystemsMessageWhenTheFolderCannotBeMade) {
  testing::TempDir dir;
  // A plain file takes the place of the parent folder, so creating that folder must fail. The
  // error is returned, and the file keeps its bytes.
  testing::write_bytes(dir / "blocker", "a file where a folder should be");
  auto status = save_summaries(dir / "blocker" / "summaries.json", Cache{});
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error_text().find("os error"), std::string::npos) << status.error_text();
  EXPECT_EQ(testing::read_bytes(dir / "blocker"), "a file where a folder should be");
}

TEST(SummaryCache, CommandResultIsCompact) {
  struct Case {
    DaySummary summary;
    std::string text;
  };
  // Quotes and the tab are escaped, while the two UTF-8 bytes of the accented letter are written
  // as they are.
  const Case cases[] = {
      {{3, "", 0}, R"({"count":3,"text":"","generated_at_unix":0})"},
      {{12, "Caf\xc3\xa9 \"ok\"\t", 1765000000},
       "{\"count\":12,\"text\":\"Caf\xc3\xa9 \\\"ok\\\"\\t\",\"generated_at_unix\":1765000000}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(day_summary_to_json(c.summary), c.text);
  }
}

}  // namespace
}  // namespace quorbel::records
