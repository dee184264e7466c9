// The day windows of dates in the zone the test program runs in: each as long as the
// hours given, consecutive ones leaving no gap, and every instant of a window dated with
// its day.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "support/local_calendar.h"

namespace quorbel::calendar::testing {

struct DayLength {
  CivilDate day;
  std::int64_t hours;
};

template <std::size_t N>
void expect_day_lengths(const DayLength (&cases)[N]) {
  constexpr std::int64_t kHourMs = 3'600'000;
  for (const DayLength& c : cases) {
    SCOPED_TRACE(format_date(c.day));
    const auto day = day_window_ms(c.day);
    const auto next = day_window_ms(*add_days(c.day, 1));
    ASSERT_TRUE(day && next);
    EXPECT_EQ(day->second - day->first, c.hours * kHourMs);
    EXPECT_EQ(day->second, next->first) << "consecutive days leave no gap";
    EXPECT_EQ(local_date(day->first - 1), format_date(*add_days(c.day, -1)));
    EXPECT_EQ(local_date(day->first), format_date(c.day));
    // 23:59 local and the last millisecond before the next midnight belong to the day.
    EXPECT_EQ(local_date(day->second - 60'000), format_date(c.day));
    EXPECT_EQ(local_date(day->second - 1), format_date(c.day));
    EXPECT_EQ(local_date(day->second), format_date(*add_days(c.day, 1)));
  }
}

}  // namespace quorbel::calendar::testing
