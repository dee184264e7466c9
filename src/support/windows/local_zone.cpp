#include "support/local_zone.h"

#include <windows.h>

namespace quorbel::calendar::zone {
namespace {

constexpr std::int64_t kUnixToFileTimeSeconds = 11'644'473'600;  // 1601-01-01 to 1970-01-01
// The Gregorian calendar repeats every 400 years, weekdays included, so the clock rules
// of a year (the last Sunday of March, say) fall on the same dates 400 years on.
constexpr std::int64_t kCycleSeconds = 146'097LL * 86'400;
constexpr std::int64_t kCycleYears = 400;
// The instants Windows converts: its calendar runs from 1601 to 30827; a day's margin
// keeps a local time next to either end inside it too.
constexpr std::int64_t kFirst = -kUnixToFileTimeSeconds + 86'400;
constexpr std::int64_t kLast = 910'670'428'800LL - 86'400;  // 30827-12-31 00:00 UTC

}  // namespace

// The time zone Windows has now, with its changes of rule from year to year; an instant
// outside Windows' calendar is moved by whole 400-year cycles into it and back.
std::optional<WallClock> local_wall_clock(std::int64_t unix_s) {
  std::int64_t cycles = 0;
  if (unix_s < kFirst) {
    cycles = -((kFirst - unix_s + kCycleSeconds - 1) / kCycleSeconds);
  } else if (unix_s > kLast) {
    cycles = (unix_s - kLast + kCycleSeconds - 1) / kCycleSeconds;
  }
  const std::int64_t inside = unix_s - cycles * kCycleSeconds;

  const ULONGLONG ticks = static_cast<ULONGLONG>(inside + kUnixToFileTimeSeconds) * 10'000'000ULL;
  const FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{};
  if (!::FileTimeToSystemTime(&ft, &utc)) return std::nullopt;
  // The zone's rules of the instant's year in UTC. (Wine has no
  // SystemTimeToTzSpecificLocalTimeEx, which would pick them itself.)
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  TIME_ZONE_INFORMATION rules{};
  SYSTEMTIME local{};
  if (::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID ||
      !::GetTimeZoneInformationForYear(utc.wYear, &zone, &rules) ||
      !::SystemTimeToTzSpecificLocalTime(&rules, &utc, &local)) {
    return std::nullopt;
  }
  return WallClock{std::int64_t{local.wYear} + cycles * kCycleYears,
                   local.wMonth,
                   local.wDay,
                   local.wHour,
                   local.wMinute,
                   local.wSecond};
}

}  // namespace quorbel::calendar::zone
