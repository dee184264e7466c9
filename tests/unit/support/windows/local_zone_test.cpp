// The local calendar on the Windows time zone. Under Wine a program's zone is the one TZ
// names when it starts (CTest sets it for each suite: tests/unit/support/CMakeLists.txt),
// so each zone's cases form a suite of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "../day_lengths.h"
#include "support/local_calendar.h"

namespace quorbel::calendar {
namespace {

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 24 * kHourMs;

::testing::AssertionResult runs_in(const char* zone) {
  const char* tz = std::getenv("TZ");
  if (tz != nullptr && std::string(tz) == zone) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the program must start with TZ=" << zone << " (CTest sets it)";
}

struct DateCase {
  std::int64_t unix_ms;
  std::optional<std::string> expected;
};

template <std::size_t N>
void expect_dates(const DateCase (&cases)[N]) {
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.unix_ms);
    EXPECT_EQ(local_date(c.unix_ms), c.expected);
  }
}

// Windows' own calendar runs from 1601; the calendar's years before it and up to 9999 are
// dated all the same, and beyond them there is no date.
TEST(Zone_UTC, DatesCoverTheWholeCalendarAndNothingBeyond) {
  ASSERT_TRUE(runs_in("UTC"));
  const DateCase cases[] = {
      {0, "1970-01-01"},
      {-1, "1969-12-31"},
      {-11644473600001, "1600-12-31"},
      {253402300799999, "9999-12-31"},
      {253402300800000, std::nullopt},  // year 10000
      {-62167219200000, "0000-01-01"},
      {-62167219200001, std::nullopt},  // year -1
      {std::numeric_limits<std::int64_t>::max(), std::nullopt},
      {std::numeric_limits<std::int64_t>::min(), std::nullopt},
  };
  expect_dates(cases);
  const auto year_zero = day_window_ms({0, 1, 1});
  ASSERT_TRUE(year_zero);
  EXPECT_EQ(year_zero->first, -62167219200000);
  EXPECT_EQ(year_zero->second, -62167219200000 + kDayMs);
}

TEST(Zone_Europe_Berlin, DatesChangeAtLocalMidnightBeforeAndAfter1970) {
  ASSERT_TRUE(runs_in("Europe/Berlin"));
  const std::int64_t berlin_midnight = 1711839600000;  // 2024-03-31 00:00 CET
  const DateCase cases[] = {
      {berlin_midnight - 1, "2024-03-30"},
      {berlin_midnight, "2024-03-31"},
      {-kHourMs - 1, "1969-12-31"},  // 23:59:59.999 CET
      {-kHourMs, "1970-01-01"},
  };
  expect_dates(cases);
  const auto may6 = day_window_ms({2024, 5, 6});
  ASSERT_TRUE(may6);
  EXPECT_EQ(may6->first, 1714946400000);  // 00:00 CEST
}

TEST(Zone_Europe_Berlin, ClockChangeDaysHaveTwentyThreeAndTwentyFiveHours) {
  ASSERT_TRUE(runs_in("Europe/Berlin"));
  const testing::DayLength cases[] = {
      {{2024, 3, 31}, 23}, {{2024, 10, 27}, 25}, {{2024, 6, 15}, 24}};
  testing::expect_day_lengths(cases);
}

TEST(Zone_Europe_Berlin, LocalTimeNeedsExactlyOneInstant) {
  ASSERT_TRUE(runs_in("Europe/Berlin"));
  struct Case {
    CivilDate date;
    int hour, minute;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {{2024, 3, 31}, 1, 59, 1711846740000},
      {{2024, 3, 31}, 2, 30, std::nullopt},  // skipped by the clock change
      {{2024, 3, 31}, 3, 0, 1711846800000},
      {{2024, 10, 27}, 2, 30, std::nullopt},  // happens twice
      {{2024, 10, 27}, 3, 30, 1729992600000 + kHourMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(format_date(c.date) + " " + std::to_string(c.hour) + ":" +
                 std::to_string(c.minute));
    EXPECT_EQ(local_time_ms(c.date, c.hour, c.minute, 0), c.expected);
  }
}

// Cuba moves its clocks at midnight: 00:00 never happens on 2023-03-12 (the clock jumps
// to 01:00) and happens twice on 2023-11-05.
TEST(Zone_America_Havana, ASkippedMidnightStartsTheDayAtItsFirstInstant) {
  ASSERT_TRUE(runs_in("America/Havana"));
  const auto skipped = day_window_ms({2023, 3, 12});
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->first, 1678597200000);  // 01:00 CDT = 05:00 UTC
  EXPECT_EQ(skipped->second - skipped->first, 23 * kHourMs);
  const auto repeated = day_window_ms({2023, 11, 5});
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->first, 1699156800000);  // the first 00:00, CDT = 04:00 UTC
  EXPECT_EQ(repeated->second - repeated->first, 25 * kHourMs);
}

TEST(Zone_America_New_York, DatesChangeAtLocalMidnight) {
  ASSERT_TRUE(runs_in("America/New_York"));
  const DateCase cases[] = {{1704085200000 - 1, "2023-12-31"}, {1704085200000, "2024-01-01"}};
  expect_dates(cases);
}

TEST(Zone_Asia_Tokyo, LocalAndUtcDatesDiffer) {
  ASSERT_TRUE(runs_in("Asia/Tokyo"));
  EXPECT_EQ(local_date(1704121200000), "2024-01-02");
  EXPECT_EQ(utc_date(1704121200000), "2024-01-01");
}

}  // namespace
}  // namespace quorbel::calendar
