/*
 * Reads one HTTP request from pieces of any size, then takes query parameters out of its target.
 * Bytes gather into lines until the head ends, and the announced length then decides whether a
 * body follows, is refused as too large, or is absent. The state only moves forward: once the
 * request is complete or has failed, further bytes are ignored. The caller reports the end of the
 * stream separately, which settles a request still unfinished.
 */
#include "support/http_request_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "support/percent_encoding.h"
#include "support/text.h"

namespace quorbel::net {
namespace {

// The body's buffer grows with what arrives, so a large Content-Length alone costs
// nothing.
constexpr std::size_t kBodyReserve = 8192;

// The prefix must already be in lower case, since only `s` is folded.
bool starts_with_ascii_ci(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

// Gives 0, the same as no body, for anything but digits after an optional plus sign: "+12" gives
// 12, "12x" gives 0.
std::uint64_t content_length_value(std::string_view v) {
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so that n * 10 + digit cannot wrap; a number beyond 64 bits gives
    // 0.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace

// Keeps the first two words and ignores the rest: "GET /x HTTP/1.1" gives method "GET" and target
// "/x". Missing words leave empty strings.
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
      if (found == 2) break;
    }
  }
  // A word running up to the end of the line has no blank after it to close it, so it is taken
  // here.
  if (in_word && found < 2) words[found++] = line.substr(start);
  head.method = std::string(words[0]);
  head.target = std::string(words[1]);
}

// False means the blank line that ends the head. Headers other than these three are skipped, and a
// repeated one overwrites the earlier value.
bool read_header_line(std::string_view raw, RequestHead& head) {
  const std::string_view line = text::trim_view(raw);
  if (line.empty()) return false;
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

void RequestReader::take(std::string_view bytes) {
  while (!bytes.empty() && state_ == State::Head) {
    const std::size_t nl = bytes.find('\n');
    const std::size_t count = nl == std::string_view::npos ? bytes.size() : nl + 1;
    // Counted before the bytes are stored, line ends included, so a line that never ends cannot
    // grow the buffer past the head's allowance.
    if (count > head_room_) {
      state_ = State::HeadTooLarge;
      head_room_ = 0;
      return;
    }
    head_room_ -= count;
    line_.append(bytes.substr(0, count));
    bytes.remove_prefix(count);
    // The partial line stays in `line_` and is continued by the next call.
    if (nl == std::string_view::npos) return;
    end_line();
  }
  if (state_ == State::Body) {
    // Cannot underflow: the body never grows past the announced length. Bytes that arrived
    // together with the end of the head are taken here in the same call.
    const std::size_t want = static_cast<std::size_t>(head_.content_length) - body_.size();
    body_.append(bytes.substr(0, std::min(want, bytes.size())));
    if (body_.size() == head_.content_length) state_ = State::Complete;
  }
  // Bytes after the body are not part of the one request a connection carries.
}

void RequestReader::end_of_stream() {
  if (state_ == State::Head) {
    end_line();
    // A head cut off before its blank line still counts as finished; end_line has already ended it
    // if the pending line was blank.
    if (state_ == State::Head) end_head();
  }
  // Reaching this in Body means bytes are missing, because a full body has already moved the state
  // to Complete.
  if (state_ == State::Body) state_ = State::BodyCut;
}

// Takes the line in `line_` (a whole line, or the last piece before the end of the
// stream) into the head; the empty line ends the head.
void RequestReader::end_line() {
  // The first line is the request line even when blank, so a leading blank line does not end the
  // head.
  if (first_line_) {
    first_line_ = false;
    read_request_line(line_, head_);
  } else if (!read_header_line(line_, head_)) {
    end_head();
  }
  line_.clear();
}

void RequestReader::end_head() {
  // The limit comes first, so an oversized body is refused before any of it is stored.
  if (head_.content_length > limits_.body) {
    state_ = State::BodyTooLarge;
  } else if (head_.content_length == 0) {
    state_ = State::Complete;
  } else {
    state_ = State::Body;
    body_.reserve(std::min<std::uint64_t>(head_.content_length, kBodyReserve));
  }
}

std::string RequestReader::failure() const {
  switch (state_) {
    case State::HeadTooLarge: return fmt::format("request head over {} bytes", limits_.head);
    case State::BodyCut:
      return fmt::format("body ended after {} of {} bytes", body_.size(), head_.content_length);
    case State::Head:
    case State::Body:
    case State::Complete:
    case State::BodyTooLarge: return {};
  }
  return {};
}

SplitTarget split_target(std::string_view target) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

std::optional<std::string_view> raw_query_param(std::string_view query, std::string_view name) {
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const std::size_t eq = piece.find('=');
    // The first match wins, and names are compared undecoded. A piece without "=" is skipped: in
    // "a&a=1&a=2", "a" gives "1".
    if (eq != std::string_view::npos && piece.substr(0, eq) == name) return piece.substr(eq + 1);
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::optional<std::string> query_param(std::string_view target, std::string_view name) {
  const std::optional<std::string_view> raw = raw_query_param(split_target(target).query, name);
  if (!raw) return std::nullopt;
  // Decoding follows the splitting, so "q=a%26b" gives "a&b" rather than two parameters. The UTF-8
  // repair comes last because decoded escapes can form invalid sequences.
  return text::repair_utf8(percent_decode(*raw, PlusSign::Blank));
}

}  // namespace quorbel::net
