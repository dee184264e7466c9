/*
 * Checks the conversions between instants and local calendar dates under real time zones, with
 * their clock changes. The fixture remembers TZ, a test picks its zone with use_zone before it
 * calls the calendar, and TearDown restores the old setting. The zone belongs to the whole
 * process, so these tests cannot share it with others running at the same time. Expected instants
 * are written as plain numbers, so the results are not compared with the calendar's own
 * arithmetic.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "day_lengths.h"
#include "support/local_calendar.h"

namespace quorbel::calendar {
namespace {

constexpr std::int64_t kHourMs = 3'600'000;
// A day without a clock change, 86,400,000 ms; clock-change days are counted in kHourMs instead.
constexpr std::int64_t kDayMs = 24 * kHourMs;

// Pins the process's time zone for one test and puts the previous one back.
class LocalCalendar : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, because the pointer getenv returns may not survive the setenv in
    // use_zone.
    if (const char* tz = getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      // TZ set to an empty text is not the same as no TZ, so a variable that was unset is removed
      // again.
      unsetenv("TZ");
    }
    // Makes the C library read TZ again; without it, some time functions may go on using the
    // test's zone.
    tzset();
  }
  static void use_zone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(LocalCalendar, LocalDateFollowsTheZoneAndTheCalendarsRange) {
  struct Case {
    const char* zone;
    std::int64_t unix_ms;
    std::optional<std::string> expected;
  };
  const std::int64_t berlin_midnight = 1711839600000;  // 2024-03-31 00:00 CET
  // New York is five hours behind UTC in January, so its 2024 starts at 05:00 UTC, 1704085200000.
  // Tokyo is nine hours ahead, so 15:00 UTC on 1 January is already the 2nd there. The int64
  // limits check that a far-off instant gives no date rather than a wrapped one.
  const Case cases[] = {
      {"UTC", 0, "1970-01-01"},
      {"UTC", -1, "1969-12-31"},
      {"Europe/Berlin", berlin_midnight - 1, "2024-03-30"},  // 23:59:59.999 local
      {"Europe/Berlin", berlin_midnight - 60'000, "2024-03-30"},
      {"Europe/Berlin", berlin_midnight, "2024-03-31"},
      {"America/New_York", 1704085200000 - 1, "2023-12-31"},
      {"America/New_York", 1704085200000, "2024-01-01"},
      {"Asia/Tokyo", 1704121200000, "2024-01-02"},
      {"UTC", 253402300799999, "9999-12-31"},
      {"UTC", 253402300800000, std::nullopt},  // year 10000
      {"UTC", -62167219200000, "0000-01-01"},
      {"UTC", -62167219200001, std::nullopt},  // year -1
      {"UTC", std::numeric_limits<std::int64_t>::max(), std::nullopt},
      {"UTC", std::numeric_limits<std::int64_t>::min(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.unix_ms));
    use_zone(c.zone);
    EXPECT_EQ(local_date(c.unix_ms), c.expected);
    // Given the same instant, today must agree with local_date, also where there is no date.
    EXPECT_EQ(today(c.unix_ms), c.expected);
  }
}

TEST_F(LocalCalendar, DayWindowsOfLenientDateTextsRunMidnightToMidnight) {
  use_zone("Europe/Berlin");
  const std::int64_t may6 = 1714946400000;  // 2024-05-06 00:00 CEST
  struct Case {
    std::string date;
    std::optional<std::int64_t> start;
  };
  // What counts is that exactly three numbers remain between the hyphens and form a real date:
  // "2024--05-06" loses its empty piece and reads, while "2024-05-06-07" keeps four and does not.
  const Case cases[] = {
      {"2024-05-06", may6},
      {"2024-5-6", may6},
      {"2024-05-xx-06", may6},  // pieces that are not numbers are dropped
      {"+2024-+05-06", may6},
      {"2024--05-06", may6},
      {"2024-02-29", 1709161200000},
      {"2024-05", std::nullopt},
      {"2024-05-06-07", std::nullopt},
      {"2024-02-30", std::nullopt},
      {"2023-02-29", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-00-10", std::nullopt},
      {"10000-01-01", std::nullopt},
      {" 2024-05-06", std::nullopt},  // " 2024" is no number, leaving two pieces
      {"2024-05-06 ", std::nullopt},
      {"99999999999-05-06", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    const auto date = parse_date(c.date);
    // Once both sides agree, a parsed date implies an expected start, which makes *c.start below
    // valid.
    ASSERT_EQ(date.has_value(), c.start.has_value());
    if (!date) continue;
    const auto window = day_window_ms(*date);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->first, *c.start);
    // The window's end is the next midnight. The fixed 24 hours hold because the dates that parse
    // here, 6 May and 29 February, have no clock change.
    EXPECT_EQ(window->second, *c.start + kDayMs);
  }
  // The calendar's last date has no next midnight to end at.
  EXPECT_EQ(day_window_ms({9999, 12, 31}), std::nullopt);
  // day_window_ms checks the date itself, as a caller can build one without parse_date.
  EXPECT_EQ(day_window_ms({2024, 2, 30}), std::nullopt);
}

TEST_F(LocalCalendar, ClockChangeDaysHaveTwentyThreeAndTwentyFiveHours) {
  use_zone("Europe/Berlin");
  // Berlin skips from 02:00 to 03:00 on 31 March and repeats the hour from 02:00 on 27 October;
  // the June day is the ordinary case.
  const testing::DayLength cases[] = {
      {{2024, 3, 31}, 23},
      {{2024, 10, 27}, 25},
      {{2024, 6, 15}, 24},
  };
  testing::expect_day_lengths(cases);
}

TEST_F(LocalCalendar, ASkippedMidnightStartsTheDayAtItsFirstInstant) {
  // Cuba moves its clocks at midnight: 00:00 never happens on 2023-03-12 (the clock
  // jumps to 01:00) and happens twice on 2023-11-05.
  use_zone("America/Havana");
  const auto before = day_window_ms({2023, 3, 11});
  const auto skipped = day_window_ms({2023, 3, 12});
  const auto after = day_window_ms({2023, 3, 13});
  ASSERT_TRUE(before && skipped && after);
  EXPECT_EQ(skipped->first, 1678597200000);  // 01:00 CDT = 05:00 UTC
  // Neighbouring windows share their boundary, so no instant falls between two days or into both.
  EXPECT_EQ(before->second, skipped->first);
  EXPECT_EQ(skipped->second - skipped->first, 23 * kHourMs);
  EXPECT_EQ(local_date(skipped->first - 1), "2023-03-11");
  EXPECT_EQ(local_date(skipped->first), "2023-03-12");
  EXPECT_EQ(skipped->second, after->first);

  const auto repeated = day_window_ms({2023, 11, 5});
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->first, 1699156800000);  // the first 00:00, CDT = 04:00 UTC
  // From 04:00 UTC to the next midnight at 05:00 UTC. Starting at the second 00:00 would give 24
  // hours and leave the first hour out of the day.
  EXPECT_EQ(repeated->second - repeated->first, 25 * kHourMs);
  EXPECT_EQ(local_date(repeated->first - 1), "2023-11-04");
}

TEST_F(LocalCalendar, LocalTimeNeedsExactlyOneInstant) {
  use_zone("Europe/Berlin");
  struct Case {
    CivilDate date;
    int hour, minute, second;
    std::optional<std::int64_t> expected;
  };
  // On 31 March 01:59:59 and 03:00:00 are one second apart: 1711846799000 and 1711846800000. On 27
  // October 02:30 is both 00:30 and 01:30 UTC, so there is no single answer. Hour 24 is refused,
  // not carried into the next day.
  const Case cases[] = {
      {{2024, 3, 31}, 1, 59, 59, 1711846799000},
      {{2024, 3, 31}, 2, 30, 0, std::nullopt},  // skipped by the clock change
      {{2024, 3, 31}, 3, 0, 0, 1711846800000},
      {{2024, 10, 27}, 2, 30, 0, std::nullopt},  // happens twice
      {{2024, 10, 27}, 3, 30, 0, 1729992600000 + kHourMs},
      {{2024, 10, 27}, 23, 59, 59, 1730069999000},
      {{2024, 10, 27}, 24, 0, 0, std::nullopt},
      {{2024, 2, 30}, 12, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(format_date(c.date) + " " + std::to_string(c.hour) + ":" +
                 std::to_string(c.minute));
    EXPECT_EQ(local_time_ms(c.date, c.hour, c.minute, c.second), c.expected);
  }
}

TEST_F(LocalCalendar, UtcFormsIgnoreTheLocalZone) {
  use_zone("Asia/Tokyo");
  struct Case {
    std::int64_t unix_us;
    std::string timestamp;
  };
  // The row for -1 needs rounding down: one microsecond before the epoch is second -1 with
  // fraction 999999, not second 0 with a negative fraction.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000000Z"},
      {-1, "1969-12-31T23:59:59.999999Z"},
      {1711846923456789, "2024-03-31T01:02:03.456789Z"},
      {1704067199999999, "2023-12-31T23:59:59.999999Z"},
      {253402300799999999, "9999-12-31T23:59:59.999999Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unix_us);
    EXPECT_EQ(utc_timestamp_micros(c.unix_us), c.timestamp);
  }
  EXPECT_EQ(utc_date(0), "1970-01-01");
  EXPECT_EQ(utc_date(-1), "1969-12-31");
  EXPECT_EQ(utc_date(1704121200000), "2024-01-01");  // already 2 January in Tokyo
  // Unlike local_date, which gives no date for this instant in UTC, utc_date goes on into
  // five-digit years.
  EXPECT_EQ(utc_date(253402300800000), "10000-01-01");
}

}  // namespace
}  // namespace quorbel::calendar
