/*
 * Fills a RequestHead from the text of a request, one line per call, then cuts the target into
 * path, query and id. The false from read_header_line tells the caller that the head is over.
 * Malformed input raises no error: a missing word becomes an empty string, an unusable length 0,
 * and an unknown header is passed over.
 */
#include "bridge/http_request.h"

#include <limits>

#include "support/text.h"

namespace quorbel::bridge {
namespace {

// Only `s` is folded, so `lower_prefix` must already be in lower case.
bool starts_with_ascii_ci(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

std::uint64_t content_length_value(std::string_view v) {
  // One sign at most comes off: "+12" gives 12, while "+" and "++12" give 0.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since n * 10 + digit would wrap silently. With n at
    // 1844674407370955161 a digit 5 still fits, exactly the 64-bit maximum; a 6 is refused.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace

void read_request_line(std::string_view line, RequestHead& head) {
  std::string_view words[2];
  std::size_t found = 0;
  std::size_t start = 0;
  bool in_word = false;
  for (const text::CodePoint& cp : text::CodePoints(line)) {
    const bool blank = text::is_white_space(cp.value);
    if (!blank && !in_word) {
      start = cp.offset;
      in_word = true;
    } else if (blank && in_word) {
      words[found++] = line.substr(start, cp.offset - start);
      in_word = false;
      // Stopping here keeps `found` inside the two-element array; "GET /status HTTP/1.1" ends at
      // the blank after "/status".
      if (found == 2) break;
    }
  }
  // A word that runs to the end of the line met no blank to close it, as "/status" in "GET
  // /status".
  if (in_word && found < 2) words[found++] = line.substr(start);
  head.method = std::string(words[0]);
  head.target = std::string(words[1]);
}

bool read_header_line(std::string_view raw, RequestHead& head) {
  const std::string_view line = text::trim_view(raw);
  if (line.empty()) return false;
  // The colon belongs to the name, so "Hostname: x" is not taken for Host.
  constexpr std::string_view kLength = "content-length:";
  constexpr std::string_view kOrigin = "origin:";
  constexpr std::string_view kHost = "host:";
  if (starts_with_ascii_ci(line, kLength)) {
    head.content_length = content_length_value(text::trim_view(line.substr(kLength.size())));
  } else if (starts_with_ascii_ci(line, kOrigin)) {
    head.origin = std::string(text::trim_view(line.substr(kOrigin.size())));
  } else if (starts_with_ascii_ci(line, kHost)) {
    head.host = std::string(text::trim_view(line.substr(kHost.size())));
  }
  return true;
}

SplitTarget split_target(std::string_view target) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  // Only the first "?" divides: "/meeting?id=a?b" gives "/meeting" and "id=a?b". Both views point
  // into `target`, which must outlive them.
  return {target.substr(0, q), target.substr(q + 1)};
}

std::optional<std::string> query_id_param(std::string_view query) {
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    // The first match wins, and only at the start of a part: "xid=1&id=7&id=8" gives "7".
    if (part.starts_with("id=")) return std::string(part.substr(3));
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace quorbel::bridge
