// The summaries' local days and weeks in a zone with clock changes. The suite is named
// after its zone, which a Windows program must be started in (tests/CMakeLists.txt's ZONES).
#include <gtest/gtest.h>

#include "summarize/summary_range.h"
#include "test_env/scoped_env.h"

namespace quorbel::summarize {
namespace {

TEST(Zone_Europe_Berlin, SummaryDaysAndWeeksRunFromMidnightToTheNextMidnight) {
  test::ScopedTimeZone berlin("Europe/Berlin");
  EXPECT_FALSE(day_range("2024-02-30"));
  EXPECT_FALSE(day_range("2024-05"));
  const auto padded = day_range("2024-05-06");
  const auto short_form = day_range("2024-5-6");
  ASSERT_TRUE(padded && short_form);
  EXPECT_EQ(padded->start_ms, 1714946400000);  // 00:00 CEST
  EXPECT_EQ(padded->end_ms, padded->start_ms + 86'400'000);
  EXPECT_EQ(short_form->start_ms, padded->start_ms);

  // The week ending with the 25-hour day 2024-10-27 has 7 × 24 + 1 hours.
  const auto week = week_range({2024, 10, 27});
  ASSERT_TRUE(week);
  EXPECT_EQ(week->start_ms, day_range("2024-10-21")->start_ms);
  EXPECT_EQ(week->end_ms, day_range("2024-10-28")->start_ms);
  EXPECT_EQ(week->end_ms - week->start_ms, (7 * 24 + 1) * 3'600'000LL);
  EXPECT_FALSE(week_range({9999, 12, 31}));
  EXPECT_EQ(week_range({0, 1, 3})->start_ms, day_range("0000-01-03")->start_ms)
      << "no date six days earlier: the week is today alone";
}

}  // namespace
}  // namespace quorbel::summarize
