// The coach's local days in a zone with clock changes. The suite is named after its zone,
// which a Windows program must be started in (tests/CMakeLists.txt's ZONES).
#include <gtest/gtest.h>

#include <cstdint>

#include "coach_fixture.h"
#include "language/coach_history.h"
#include "test_env/scoped_env.h"

namespace quorbel::language {
namespace {

class Zone_Europe_Berlin : public testing::SignedInCoach {};

// A day runs from its local midnight to the next, however long that is.
TEST_F(Zone_Europe_Berlin, DayWordCountTakesExactlyThatLocalDaysEntries) {
  test::ScopedTimeZone berlin("Europe/Berlin");
  struct Case {
    const char* date;
    std::uint64_t words;
  };
  // Around 2024-10-27 (25 hours) and 2024-03-31 (23 hours), in powers of two so each
  // sum names its entries.
  const std::int64_t oct27 = 1729980000000;  // 00:00 CEST
  const std::int64_t oct28 = 1730070000000;  // 00:00 CET, 25 hours later
  const std::int64_t mar31 = 1711839600000;  // 00:00 CET
  const std::int64_t apr1 = 1711922400000;   // 00:00 CEST, 23 hours later
  add(oct27 - 1, "a", 1);                    // 2024-10-26 23:59:59.999
  add(oct27, "b", 2);
  add(oct27 + 24 * 3'600'000 + 1'800'000, "c", 4);  // 23:30 CET, the day's 25th hour
  add(oct28 - 1, "d", 8);
  add(oct28, "e", 16);
  add(mar31 + 1'000, "f", 32);
  add(apr1 - 1, "g", 64);
  add(apr1 + 1'800'000, "h", 128);  // 00:30 of the next day
  add(oct27 + 3'600'000, "failed", 256, "network");
  const Case cases[] = {
      {"2024-10-26", 1}, {"2024-10-27", 2 + 4 + 8}, {"2024-10-28", 16}, {"2024-03-31", 32 + 64},
      {"2024-4-1", 128}, {"2024-02-30", 0},         {"2024-10", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(day_word_count(*state_, c.date), c.words);
  }
}

}  // namespace
}  // namespace quorbel::language
