#include "support/local_zone.h"

#include <time.h>

namespace quorbel::calendar::zone {

std::optional<WallClock> local_wall_clock(std::int64_t unix_s) {
  // Re-reads TZ, so that a changed zone takes effect; localtime_r alone need not.
  tzset();
  const time_t t = static_cast<time_t>(unix_s);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  return WallClock{
      std::int64_t{tm.tm_year} + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace quorbel::calendar::zone
