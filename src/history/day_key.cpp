/*
 * Narrows an instant to the calendar's signed range before asking for its local date.
 */
#include "history/day_key.h"

#include <limits>

#include "support/local_calendar.h"

namespace quorbel::history {

std::string day_key(std::uint64_t unix_ms) {
  // Larger values would turn negative in the cast below.
  if (unix_ms > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {};
  return calendar::local_date(static_cast<std::int64_t>(unix_ms)).value_or(std::string{});
}

}  // namespace quorbel::history
