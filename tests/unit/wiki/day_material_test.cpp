// A day's material: the day's successful dictations, newest first, then the notes of the
// meetings that started that local day, newest first.
#include "wiki/day_material.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "records/meeting_records.h"
#include "support/local_calendar.h"
#include "test_env/scoped_env.h"
#include "test_env/test_folder.h"

namespace quorbel::wiki {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kHour = 3'600'000;

// An entry with an error counts as a failed dictation, which the day's text leaves out even when
// it has text.
records::Entry dictation(std::int64_t at, std::string text,
                         std::optional<std::string> error = std::nullopt) {
  records::Entry e;
  e.timestamp_unix_ms = static_cast<std::uint64_t>(at);
  e.text = std::move(text);
  e.error = std::move(error);
  return e;
}

// Holds a folder path for meeting files and sets the time zone to UTC, so that day_ is local
// midnight wherever the tests run.
class DayMaterial : public ::testing::Test {
 protected:
  void SetUp() override { meetings_ = test::fresh_test_folder("day_material_") / "meetings"; }
  void TearDown() override { fs::remove_all(meetings_.parent_path()); }

  // Creates the folder on first use. A test that adds no meeting thus runs with a folder that does
  // not exist, which has to read as no meetings.
  void meeting(std::string id, std::int64_t started, std::optional<records::MeetingNotes> notes) {
    records::Meeting m;
    m.id = id;
    m.started_at_ms = static_cast<std::uint64_t>(started);
    m.notes = std::move(notes);
    fs::create_directories(meetings_);
    std::ofstream(meetings_ / (id + ".json")) << records::meeting_file_text(m);
  }

  fs::path meetings_;
  test::ScopedTimeZone tz_{"UTC0"};
  const std::int64_t day_ = 1'740'873'600'000;  // 2025-03-02T00:00:00Z
};

// The entry exists so that an empty result comes from the date. 2025-02-30 has the right form but
// is no calendar day.
TEST_F(DayMaterial, TextsThatNameNoDayGiveNothing) {
  const std::vector<records::Entry> entries = {dictation(day_ + kHour, "something")};
  for (const char* date : {"2025-02-30", "2025-13-01", "yesterday", ""}) {
    SCOPED_TRACE(date);
    EXPECT_EQ(day_context_text(entries, meetings_, date), "");
  }
}

TEST_F(DayMaterial, TheExampleDayGivesDictationsThenMeetingBlocks) {
  meeting("budget", day_ + 11 * kHour,
          records::MeetingNotes{"Budget review",
                                "Costs are up",
                                "We went through Q1.",
                                {},
                                {"Send report", "Book room"}});
  // Without notes a meeting adds no block at all, not even its heading.
  meeting("no-notes", day_ + 12 * kHour, std::nullopt);
  meeting("no-actions", day_ + 14 * kHour, records::MeetingNotes{"T", "", "S", {}, {}});
  meeting("next-day", day_ + 24 * kHour, records::MeetingNotes{"Later", "", "", {}, {}});
  // Unreadable JSON must be passed over without losing the other meetings. This write needs the
  // folder that the meeting calls above have created.
  std::ofstream(meetings_ / "broken.json") << "{";
  const std::vector<records::Entry> newest_first = {
      dictation(day_ + 24 * kHour, "next midnight"),
      dictation(day_ + 18 * kHour, "Buy milk"),
      dictation(day_ + 10 * kHour, "failed", "rate limited"),
      dictation(day_ + 9 * kHour, "Call the bank"),
      dictation(day_, ""),  // at the midnight that starts the day
      dictation(day_ - 1, "the day before"),
  };
  // Each dictation is followed by a blank line, so the empty one at midnight still adds two
  // newlines, giving four after "Call the bank". An empty second field of the notes likewise
  // leaves an empty line after "MEETING: T". The 14:00 meeting precedes the 11:00 one.
  EXPECT_EQ(day_context_text(newest_first, meetings_, "2025-03-02"),
            "Buy milk\n\nCall the bank\n\n\n\n"
            "MEETING: T\n\nS\n\n"
            "MEETING: Budget review\nCosts are up\nWe went through Q1.\n"
            "- action: Send report\n- action: Book room\n\n");
}

TEST_F(DayMaterial, TheDayRunsFromLocalMidnightToTheNextOnClockChangeDays) {
  // Takes the place of the fixture's UTC. The rule moves clocks forward on the second Sunday of
  // March, which is 9 March in 2025.
  test::ScopedTimeZone eastern("EST5EDT,M3.2.0,M11.1.0");
  // 9 March 2025 has 23 hours there: it starts at 05:00Z and ends at 04:00Z next day.
  const std::int64_t start = 1'741'496'400'000;
  const auto window = calendar::day_window_ms(*calendar::parse_date("2025-03-09"));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->first, start);
  EXPECT_EQ(window->second, start + 23 * kHour);
  // The start belongs to the day and the end does not. A window of a fixed 24 hours would wrongly
  // take in "next day".
  const std::vector<records::Entry> entries = {dictation(start + 23 * kHour, "next day"),
                                               dictation(start + 23 * kHour - 1, "last"),
                                               dictation(start, "first")};
  EXPECT_EQ(day_context_text(entries, meetings_, "2025-03-09"), "last\n\nfirst\n\n");
}

}  // namespace
}  // namespace quorbel::wiki
