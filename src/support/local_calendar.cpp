#include "support/local_calendar.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

#include "support/local_zone.h"

namespace quorbel::calendar {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kMsPerDay = 86'400'000;

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's
// algorithms); exact for every year that fits.
constexpr std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

struct Ymd {
  std::int64_t year;
  int month;
  int day;
};

constexpr Ymd civil_from_days(std::int64_t z) {
  z += 719'468;
  const std::int64_t era = floor_div(z, 146'097);
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Seconds since the epoch of a wall-clock reading, as if it were UTC.
std::int64_t wall_seconds(const zone::WallClock& w) {
  return days_from_civil(w.year, w.month, w.day) * kSecondsPerDay + w.hour * 3600 + w.minute * 60 +
         w.second;
}

// A piece of a date text: decimal digits with an optional leading '+', within int32.
std::optional<int> parse_piece(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size() || value < 0) return std::nullopt;
  return value;
}

// The zone's offsets in force a day before, at and a day after a wall-clock reading:
// offsets lie within a day of UTC, so every instant that shows `wall` is `wall` minus
// one of them.
std::vector<std::int64_t> candidate_instants(std::int64_t wall) {
  std::vector<std::int64_t> instants;
  for (std::int64_t probe : {wall - kSecondsPerDay, wall - kSecondsPerDay / 2, wall,
                             wall + kSecondsPerDay / 2, wall + kSecondsPerDay}) {
    const auto probe_wall = zone::local_wall_clock(probe);
    if (!probe_wall) continue;
    const std::int64_t candidate = wall - (wall_seconds(*probe_wall) - probe);
    bool known = false;
    for (std::int64_t t : instants) known = known || t == candidate;
    if (!known) instants.push_back(candidate);
  }
  return instants;
}

std::optional<std::int64_t> local_wall(std::int64_t unix_s) {
  const auto wall = zone::local_wall_clock(unix_s);
  if (!wall) return std::nullopt;
  return wall_seconds(*wall);
}

// The first instant (Unix seconds) whose local date is `date`.
std::optional<std::int64_t> first_instant_s(const CivilDate& date) {
  const std::int64_t midnight = days_from_civil(date.year, date.month, date.day) * kSecondsPerDay;
  const std::vector<std::int64_t> candidates = candidate_instants(midnight);
  // Midnight happens: its first occurrence.
  std::optional<std::int64_t> first;
  for (std::int64_t c : candidates) {
    if (local_wall(c) == midnight && (!first || c < *first)) first = c;
  }
  if (first) return first;
  // Skipped: the clock jumps from before midnight to after it. The candidate of the
  // offset before the jump shows a later time, that of the offset after it an earlier
  // one; the jump lies between them, found to the second.
  std::optional<std::int64_t> before, after;
  for (std::int64_t c : candidates) {
    const auto wall = local_wall(c);
    if (!wall) continue;
    if (*wall < midnight && (!before || c > *before)) before = c;
    if (*wall > midnight && (!after || c < *after)) after = c;
  }
  if (!before || !after || *before >= *after) return std::nullopt;
  std::int64_t lo = *before, hi = *after;  // wall(lo) < midnight <= wall(hi)
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    const auto wall = local_wall(mid);
    if (!wall) return std::nullopt;
    (*wall < midnight ? lo : hi) = mid;
  }
  return hi;
}

}  // namespace

bool is_valid(const CivilDate& date) {
  return date.year >= 0 && date.year <= 9999 && date.month >= 1 && date.month <= 12 &&
         date.day >= 1 && date.day <= days_in_month(date.year, date.month);
}

std::string format_date(const CivilDate& date) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buf;
}

std::optional<CivilDate> parse_date(std::string_view text) {
  std::vector<int> numbers;
  while (true) {
    const std::size_t dash = text.find('-');
    if (auto n = parse_piece(text.substr(0, dash))) numbers.push_back(*n);
    if (dash == std::string_view::npos) break;
    text.remove_prefix(dash + 1);
  }
  if (numbers.size() != 3) return std::nullopt;
  CivilDate date{numbers[0], numbers[1], numbers[2]};
  if (!is_valid(date)) return std::nullopt;
  return date;
}

std::optional<CivilDate> add_days(const CivilDate& date, int days) {
  if (!is_valid(date)) return std::nullopt;
  const Ymd ymd = civil_from_days(days_from_civil(date.year, date.month, date.day) + days);
  if (ymd.year < 0 || ymd.year > 9999) return std::nullopt;
  return CivilDate{static_cast<int>(ymd.year), ymd.month, ymd.day};
}

std::optional<CivilDate> local_civil_date(std::int64_t unix_ms) {
  const auto wall = zone::local_wall_clock(floor_div(unix_ms, 1000));
  if (!wall) return std::nullopt;
  if (wall->year < 0 || wall->year > 9999) return std::nullopt;
  return CivilDate{static_cast<int>(wall->year), wall->month, wall->day};
}

std::optional<std::string> local_date(std::int64_t unix_ms) {
  const auto date = local_civil_date(unix_ms);
  if (!date) return std::nullopt;
  return format_date(*date);
}

std::optional<std::string> today(std::int64_t now_unix_ms) { return local_date(now_unix_ms); }

std::optional<std::int64_t> local_time_ms(const CivilDate& date, int hour, int minute, int second) {
  if (!is_valid(date) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59) {
    return std::nullopt;
  }
  const std::int64_t wall = days_from_civil(date.year, date.month, date.day) * kSecondsPerDay +
                            hour * 3600 + minute * 60 + second;
  // Only the candidates at which the clock really shows `wall` count.
  std::vector<std::int64_t> instants;
  for (std::int64_t c : candidate_instants(wall)) {
    if (local_wall(c) == wall) instants.push_back(c);
  }
  if (instants.size() != 1) return std::nullopt;
  return instants.front() * 1000;
}

std::optional<std::pair<std::int64_t, std::int64_t>> day_window_ms(const CivilDate& date) {
  const auto next = add_days(date, 1);
  if (!next) return std::nullopt;
  const auto start = first_instant_s(date);
  const auto end = first_instant_s(*next);
  if (!start || !end) return std::nullopt;
  return std::make_pair(*start * 1000, *end * 1000);
}

std::string utc_date(std::int64_t unix_ms) {
  const Ymd ymd = civil_from_days(floor_div(unix_ms, kMsPerDay));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(ymd.year), ymd.month,
                ymd.day);
  return buf;
}

std::string utc_timestamp_micros(std::int64_t unix_us) {
  constexpr std::int64_t kUsPerDay = kMsPerDay * 1000;
  const std::int64_t days = floor_div(unix_us, kUsPerDay);
  const std::int64_t in_day = unix_us - days * kUsPerDay;
  const Ymd ymd = civil_from_days(days);
  const std::int64_t secs = in_day / 1'000'000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02lld:%02lld:%02lld.%06lldZ",
                static_cast<long long>(ymd.year), ymd.month, ymd.day,
                static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60), static_cast<long long>(in_day % 1'000'000));
  return buf;
}

}  // namespace quorbel::calendar
