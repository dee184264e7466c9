// The system's side of local_calendar.h: what the local clock shows at an instant, in
// the system's time zone (one implementation per platform: local_zone.cpp on the C
// library's zone, which honours TZ; windows/local_zone.cpp on the Windows time zone).
#pragma once

#include <cstdint>
#include <optional>

namespace quorbel::calendar::zone {

// A reading of the local wall clock.
struct WallClock {
  std::int64_t year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to the month's length
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The local clock at `unix_s`, with the zone as it is set now; none when the system
// cannot tell (an instant beyond what it reckons with).
std::optional<WallClock> local_wall_clock(std::int64_t unix_s);

}  // namespace quorbel::calendar::zone
