/*
 * Checks date arithmetic that needs no time zone: formatting with padding, parsing without it, and
 * stepping by days within the years 0 to 9999.
 */
#include "support/local_calendar.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorbel::calendar {
namespace {

TEST(CivilDates, FormatParseAndStepAcrossMonthsAndYears) {
  EXPECT_EQ(format_date({5, 1, 2}), "0005-01-02");
  EXPECT_EQ(parse_date("2024-5-6"), (CivilDate{2024, 5, 6}));
  struct Case {
    CivilDate from;
    int days;
    std::optional<CivilDate> expected;
  };
  // 2000 is a leap year and 1900 is not, so 28 February steps to the 29th in one and to 1 March in
  // the other. Even a step of 0 refuses 30 February.
  const Case cases[] = {
      {{2024, 3, 1}, -1, CivilDate{2024, 2, 29}}, {{2023, 3, 1}, -1, CivilDate{2023, 2, 28}},
      {{2023, 12, 31}, 1, CivilDate{2024, 1, 1}}, {{2024, 5, 6}, -6, CivilDate{2024, 4, 30}},
      {{2000, 2, 28}, 1, CivilDate{2000, 2, 29}}, {{1900, 2, 28}, 1, CivilDate{1900, 3, 1}},
      {{9999, 12, 31}, 1, std::nullopt},          {{0, 1, 1}, -1, std::nullopt},
      {{2024, 2, 30}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(format_date(c.from) + " + " + std::to_string(c.days));
    EXPECT_EQ(add_days(c.from, c.days), c.expected);
  }
}

}  // namespace
}  // namespace quorbel::calendar
