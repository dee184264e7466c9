// Calendar dates in the system's local time zone (honouring TZ, re-read on every call)
// and in UTC. The calendar covers the years 0000 to 9999; an instant outside them has
// no date ("outside the calendar").
//
// Thread-safe: uses only the reentrant C time functions. Changing TZ while another
// thread is inside one of these calls is not; tests change it only between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorbel::calendar {

// A date of the proleptic Gregorian calendar.
struct CivilDate {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to the month's length
  bool operator==(const CivilDate&) const = default;
};

// True for a real date with a year between 0 and 9999.
bool is_valid(const CivilDate& date);

// "%Y-%m-%d", the year written with four digits.
std::string format_date(const CivilDate& date);

// Reads a date text the lenient way the day commands accept: split at every "-", keep
// the pieces that read whole as decimal integers (an optional leading "+" allowed; empty
// pieces, letters and blanks are dropped), and require exactly three, forming a valid
// date. "2024-5-6" and "2024-05-xx-06" are both 6 May 2024; "2024-02-30" is none.
std::optional<CivilDate> parse_date(std::string_view text);

// The date `days` days later (earlier when negative); none outside the calendar.
std::optional<CivilDate> add_days(const CivilDate& date, int days);

// The local date of an instant, or none outside the calendar.
std::optional<CivilDate> local_civil_date(std::int64_t unix_ms);

// The local date of an instant as "%Y-%m-%d", or none outside the calendar.
std::optional<std::string> local_date(std::int64_t unix_ms);

// Today's local date as "%Y-%m-%d"; `now_unix_ms` is the caller's clock reading.
std::optional<std::string> today(std::int64_t now_unix_ms);

// The instant (Unix ms) at which the local clock shows `date` at hour:minute:second,
// only when it shows that time exactly once: none when a clock change skips or repeats
// it, or for an invalid date.
std::optional<std::int64_t> local_time_ms(const CivilDate& date, int hour, int minute, int second);

// The window of a local day: from the first instant whose local date is `date` to the
// first instant of the next date, [start, end) in Unix milliseconds. Normally that is
// local midnight to the next local midnight, 23 or 25 hours on clock-change days; where
// a clock change skips midnight the day starts at its first instant (01:00, say), and
// where it repeats midnight, at the first of the two. Consecutive dates so tile time
// without gap or overlap. None for an invalid date or the calendar's last date.
std::optional<std::pair<std::int64_t, std::int64_t>> day_window_ms(const CivilDate& date);

// The UTC date of an instant as "%Y-%m-%d" (any year, written as computed).
std::string utc_date(std::int64_t unix_ms);

// An RFC 3339 UTC time stamp with microseconds, "2024-03-31T01:02:03.456789Z", as log
// lines carry.
std::string utc_timestamp_micros(std::int64_t unix_us);

}  // namespace quorbel::calendar
