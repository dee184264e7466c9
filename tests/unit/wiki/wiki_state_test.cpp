// The processed days in state.json, the journal log.md and the pending-day rule.
#include "wiki/wiki_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_env/test_folder.h"
#include "test_env/text_file.h"

namespace quorbel::wiki {
namespace {

namespace fs = std::filesystem;
using records::DayStatRow;
using test::read_text;
using test::write_text;

// Checks how the wiki folder's bookkeeping is written and read back: the list of processed days,
// the journal and the choice of pending days. The tests call free functions on a folder path, so
// the files are the only state carried from one call to the next, and several tests write them by
// hand to set up odd contents. Pending days are computed from rows passed in, for which this
// helper varies just the date and the word count.
DayStatRow row(std::string date, std::uint64_t words) { return {std::move(date), words, 1, 0}; }

class WikiState : public ::testing::Test {
 protected:
  // Only the path of the subfolder is formed here, which lets a test see whether a call creates
  // it.
  void SetUp() override { wiki_ = test::fresh_test_folder("wiki_state_") / "wiki"; }
  void TearDown() override { fs::remove_all(wiki_.parent_path()); }
  fs::path wiki_;
};

TEST_F(WikiState, MarkingADayWritesThePrettyStateAndARepeatChangesNoByte) {
  ASSERT_TRUE(mark_day_processed(wiki_, "2025-03-02", 1).ok());
  const std::string expected = "{\n  \"processed_dates\": [\n    \"2025-03-02\"\n  ]\n}";
  EXPECT_EQ(read_text(wiki_ / "state.json"), expected);
  // A different third argument must not show in the file when the day is already known.
  ASSERT_TRUE(mark_day_processed(wiki_, "2025-03-02", 2).ok());
  EXPECT_EQ(read_text(wiki_ / "state.json"), expected);
}

TEST_F(WikiState, ANewDaySortsTheListAndAKnownOneLeavesItsOrder) {
  const std::string stored = R"({"processed_dates":["2025-03-04","2025-03-02"]})";
  write_text(wiki_ / "state.json", stored);
  ASSERT_TRUE(mark_day_processed(wiki_, "2025-03-04", 1).ok());
  EXPECT_EQ(load_wiki_state(wiki_).processed_dates,
            (std::vector<std::string>{"2025-03-04", "2025-03-02"}));
  // Adding a day sorts the whole list, including the two stored entries that were out of order.
  ASSERT_TRUE(mark_day_processed(wiki_, "2025-03-01", 1).ok());
  EXPECT_EQ(load_wiki_state(wiki_).processed_dates,
            (std::vector<std::string>{"2025-03-01", "2025-03-02", "2025-03-04"}));
}

TEST_F(WikiState, AnUnreadableStateReadsEmptyAndIsKeptAsideBeforeTheNextWrite) {
  // An object without the list, a text cut off in the middle and valid JSON of the wrong type are
  // all treated as unreadable.
  for (const char* bad : {"{}", R"({"processed_dates":["2025-03-0)", "[1]"}) {
    SCOPED_TRACE(bad);
    // Clears the state and the set-aside copy of the round before, which would otherwise have the
    // same name.
    fs::remove_all(wiki_);
    write_text(wiki_ / "state.json", bad);
    EXPECT_TRUE(load_wiki_state(wiki_).processed_dates.empty());
    // The third argument ends up in the name of the copy, here as the suffix 1234.
    ASSERT_TRUE(mark_day_processed(wiki_, "2025-03-05", 1234).ok());
    EXPECT_EQ(read_text(wiki_ / "state.json.corrupt-1234"), bad);
    EXPECT_EQ(load_wiki_state(wiki_).processed_dates, std::vector<std::string>{"2025-03-05"});
  }
}

TEST_F(WikiState, PendingDaysNeedFortyWordsAPastDateAndNoMarkNewestFirst) {
  records::WikiState state;
  state.processed_dates = {"2025-03-04"};
  // Forty words are enough and 39 are not. The rows are out of date order, so the result shows
  // that the function sorts them.
  const std::vector<DayStatRow> rows = {
      row("2025-03-01", 40),   row("2025-03-03", 500), row("2025-03-02", 41),
      row("2025-02-28", 39),   row("2025-03-04", 900),  // processed
      row("2025-03-10", 5000),                          // today
      row("2025-03-11", 5000),                          // a later date
  };
  EXPECT_EQ(pending_wiki_days(state, rows, "2025-03-10"),
            (std::vector<std::string>{"2025-03-03", "2025-03-02", "2025-03-01"}));
}

TEST_F(WikiState, TheJournalGetsOneRecordPerEntryEvenFromMultiLineText) {
  ASSERT_TRUE(append_wiki_log(wiki_, "2025-03-03", "updated 2 pages").ok());
  // The CR and the LF each become a space, hence the two spaces in the expected line, and the text
  // that looks like a heading cannot start a record of its own.
  ASSERT_TRUE(
      append_wiki_log(wiki_, "2025-03-04", "two\nlines\r\n## [1999-01-01] ingest | x").ok());
  EXPECT_EQ(read_text(wiki_ / "log.md"),
            "## [2025-03-03] ingest | updated 2 pages\n"
            "## [2025-03-04] ingest | two lines  ## [1999-01-01] ingest | x\n");
}

TEST_F(WikiState, TheLogTailIsTheLastFiveLinesLastFirst) {
  const struct {
    const char* name;
    std::string log;
    std::vector<std::string> tail;
  } cases[] = {
      {"seven lines", "1\n2\n3\n4\n5\n6\n7\n", {"7", "6", "5", "4", "3"}},
      {"no final line feed", "a\nb", {"b", "a"}},
      {"CR LF lines", "a\r\nb\r\n", {"b", "a"}},
      {"empty lines inside count", "a\n\nb\n", {"b", "", "a"}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(wiki_ / "log.md", c.log);
    // Five is the limit asked for: of seven lines the tail runs from "7" back to "3". The final
    // line feed adds no empty entry, while an empty line inside takes a place.
    EXPECT_EQ(wiki_log_tail(wiki_, 5), c.tail);
  }
}

TEST_F(WikiState, StatusOfAMissingWikiCreatesNothing) {
  const auto status = wiki_status(wiki_, {row("2025-03-01", 40)}, "2025-03-10");
  EXPECT_EQ(status.pages, 0u);
  // A missing folder counts as nothing processed, so the 40-word day is pending.
  EXPECT_EQ(status.pending, std::vector<std::string>{"2025-03-01"});
  EXPECT_TRUE(status.log_tail.empty());
  EXPECT_FALSE(fs::exists(wiki_));
}

}  // namespace
}  // namespace quorbel::wiki
