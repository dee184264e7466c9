// The local calendar day an instant falls on, as the history keys its per-day counters
// and the statistics date their windows. Follows the process's time zone (TZ).
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace quorbel::history {

// The local date of `unix_ms` as "%Y-%m-%d"; the empty string when the calendar cannot
// represent the instant.
std::string day_key(std::uint64_t unix_ms);

}  // namespace quorbel::history
