// A text as the inside of a JSON string: the one escaper of the program, used by the
// record writer for every string it writes. '"' and '\' are escaped, control
// characters as \b \t \n \f \r or else \u00xx (lower-case hex), invalid UTF-8 is
// replaced by U+FFFD, and everything else is copied as it is.
//
// Pure and thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "support/text.h"

namespace quorbel::json_string {
namespace detail {

inline constexpr char kHex[] = "0123456789abcdef";

// Marks the bytes a string cannot carry as they are (one lookup per byte on the hot
// path of every persisted file).
inline constexpr auto kCare = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return t;
}();
constexpr bool needs_care(unsigned char c) { return kCare[c]; }

// The same test for eight bytes at once, so that the long plain runs of dictated text
// are copied without a look at each byte. Exact as a yes/no: a byte of 0x80 and above,
// else a control byte (the borrow trick holds once no high bit is set), a '"' or a '\\'.
inline constexpr std::uint64_t kEachByte = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = kEachByte * 0x80;
constexpr bool has_zero_byte(std::uint64_t w) { return ((w - kEachByte) & ~w & kHighBits) != 0; }
constexpr bool word_needs_care(std::uint64_t w) {
  return (w & kHighBits) != 0 || ((w - kEachByte * 0x20) & kHighBits) != 0 ||
         has_zero_byte(w ^ (kEachByte * '"')) || has_zero_byte(w ^ (kEachByte * '\\'));
}

// The end of the run from `i` that a string carries as it is.
inline std::size_t plain_run_end(const unsigned char* p, std::size_t i, std::size_t n) {
  for (std::uint64_t w = 0; i + 8 <= n; i += 8) {
    std::memcpy(&w, p + i, 8);
    if (word_needs_care(w)) break;
  }
  while (i < n && !needs_care(p[i])) ++i;
  return i;
}

}  // namespace detail

// Appends the escaped `text`, without the quotes, to `out`: a std::string, or anything
// with its `+= char`, `+= string_view` and `append(const char*, size_t)`.
template <class Out>
void append_escaped(Out& out, std::string_view text) {
  using detail::kHex;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < n) {
    i = detail::plain_run_end(p, i, n);
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c >= 0x80) {
      std::size_t bad = 0;
      const std::size_t len = quorbel::text::utf8_sequence_length(text.substr(i), &bad);
      if (len != 0) {
        i += len;
        continue;
      }
      out.append(text.data() + start, i - start);
      out += "\xEF\xBF\xBD";
      i += bad;
      start = i;
      continue;
    }
    out.append(text.data() + start, i - start);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    ++i;
    start = i;
  }
  out.append(text.data() + start, n - start);
}

}  // namespace quorbel::json_string
