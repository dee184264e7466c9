/*
 * Scans JSON bytes for the typed readers in json_read.h and builds the wording and position of
 * their errors. A single cursor, `pos_`, moves forward through the text: `peek_ws` leaves it on
 * the next significant byte and the following read or skip step starts there. Strings and numbers
 * wanted by a record are decoded, while the value of an unknown key goes through `skip_value`,
 * which checks syntax and stores nothing. The first fault is recorded and false travels back up to
 * the entry point, which then takes the error with or without its position.
 */
#include "records/json_read.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "support/text.h"

namespace quorbel::records::detail {
namespace {

// Takes an int so the -1 that the peek helpers return at the end of input can be passed in and is
// simply not a digit.
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Shared by `read_string` and `skip_string`, so a raw control byte gives the same message whether
// the string is kept or skipped.
constexpr const char* kControlInString =
    "control character (\\u0000-\\u001F) found while parsing a string";

}  // namespace

std::string found_number_text(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned: return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::Signed: return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::Float: break;
  }
  return "floating point `" + format_f64(n.f) + "`";
}

std::string found_string_text(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "string \"";
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // For sequences of three or four bytes `cp` stays at the lead byte. That is 0xE0 or more, so
    // it matches no escape below and the sequence is copied unchanged.
    std::uint32_t cp = c;
    std::size_t len = 1;
    if (c >= 0x80) {
      std::size_t bad = 0;
      len = text::utf8_sequence_length(s.substr(i), &bad);
      // Bytes that are not UTF-8 become U+FFFD. The loop advances by `bad`, so it relies on that
      // being at least 1 whenever the length is 0.
      if (len == 0) {
        out += "\xEF\xBF\xBD";
        i += bad;
        continue;
      }
      // Only the C1 controls (two-byte forms) are escaped beyond ASCII.
      if (len == 2) cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
          out += "\\u{";
          if (cp >= 0x10) out += hex[cp >> 4];
          out += hex[cp & 0xF];
          out += '}';
        } else {
          out.append(s.data() + i, len);
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

// `index` is the position of the first field that has neither an element nor a default. Reading
// [5,"a"] as a DiarizeSegment gives "invalid length 2, expected struct DiarizeSegment with 3
// elements".
std::string invalid_length_text(std::size_t index, std::string_view record, std::size_t count) {
  std::string s = "invalid length " + std::to_string(index) + ", expected struct ";
  s += record;
  s += " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
  return s;
}

// For an integer that is out of range for its target, as opposed to a value of the wrong type:
// 70000 read as a u16 gives "invalid value: integer `70000`, expected u16".
std::string invalid_value_text(const Number& n, std::string_view expected) {
  std::string s = "invalid value: " + found_number_text(n) + ", expected ";
  s += expected;
  return s;
}

// ---- TextReader ----

int TextReader::peek_ws() {
  const std::size_t n = text_.size();
  while (pos_ < n) {
    const char c = text_[pos_];
    // The cast keeps bytes of 0x80 and above positive, so none of them can be mistaken for the -1
    // that marks the end.
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

// Only the first fault is kept; a later call still returns false but changes neither message nor
// position. The index is a count of bytes up to and including the last consumed one.
bool TextReader::fail_here(std::string message) {
  if (!failed_) {
    failed_ = true;
    error_ = std::move(message);
    error_index_ = std::min(pos_, text_.size());
  }
  return false;
}

bool TextReader::fail_peek(std::string message) {
  if (!failed_) {
    failed_ = true;
    error_ = std::move(message);
    // The extra 1 takes in the peeked byte, which has not been consumed. At the end of input there
    // is no such byte, so the clamp falls back to the last one.
    error_index_ = std::min(pos_ + 1, text_.size());
  }
  return false;
}

Error TextReader::take_error() {
  // Line and column of the byte just before `error_index_`; a fault right after a
  // line feed sits at column 0 of the next line.
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < error_index_; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = error_index_ - line_start;
  return Error{error_ + " at line " + std::to_string(line) + " column " + std::to_string(column)};
}

bool TextReader::enter() {
  // The counter starts at 128 and drops before the test, so the 127th open container leaves 1 and
  // the 128th reaches 0 and fails. Each successful call needs a matching `leave`, or siblings
  // would use up the depth meant for nesting.
  if (--remaining_depth_ == 0) return fail_peek("recursion limit exceeded");
  return true;
}

bool TextReader::decode_hex(std::uint16_t& out) {
  // The subtraction is unsigned and needs `pos_` to be no greater than the text size, which holds
  // because callers have just consumed a byte inside the text.
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_here("EOF while parsing a string");
  }
  unsigned v = 0;
  bool bad = false;
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(text_[pos_ + static_cast<std::size_t>(k)]);
    // A bad digit does not stop the loop: all four bytes are consumed first, so the error position
    // is the end of the escape and not the faulty digit.
    if (h < 0) bad = true;
    v = (v << 4) | static_cast<unsigned>(h < 0 ? 0 : h);
  }
  pos_ += 4;
  if (bad) return fail_here("invalid escape");
  out = static_cast<std::uint16_t>(v);
  return true;
}

// Starts just after the backslash and appends the decoded character to `out` as UTF-8.
bool TextReader::parse_escape(std::string& out) {
  if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
  const char c = text_[pos_++];
  switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail_here("invalid escape");
  }
  std::uint16_t n = 0;
  if (!decode_hex(n)) return false;
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    text::append_utf8(out, n);
    return true;
  }
  for (char want : {'\\', 'u'}) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
    if (text_[pos_++] != want) return fail_here("unexpected end of hex escape");
  }
  std::uint16_t n2 = 0;
  if (!decode_hex(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  // Each half supplies ten bits. For D83D DE00 they are 0x3D and 0x200, giving 0x10000 + 0xF600 =
  // U+1F600.
  text::append_utf8(out, 0x10000u + ((static_cast<std::uint32_t>(n - 0xD800) << 10) |
                                     static_cast<std::uint32_t>(n2 - 0xDC00)));
  return true;
}

// Appends to `out` without clearing it, so callers pass an empty string. Plain runs are copied
// whole and only escapes are handled singly.
bool TextReader::read_string(std::string& out) {
  ++pos_;  // opening quote
  const std::size_t n = text_.size();
  bool bad_utf8 = false;
  for (;;) {
    const std::size_t start = pos_;
    while (pos_ < n) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ > start) {
      const std::string_view raw = text_.substr(start, pos_ - start);
      // Runs end only at ASCII bytes or the end of input, so a valid multi-byte character is never
      // split between two checks. The fault is held until the closing quote, which lets an
      // unterminated string or bad escape be reported first.
      if (!bad_utf8 && !text::is_valid_utf8(raw)) bad_utf8 = true;
      out.append(raw);
    }
    if (pos_ >= n) return fail_here("EOF while parsing a string");
    const char c = text_[pos_++];
    if (c == '"') break;
    if (c == '\\') {
      if (!parse_escape(out)) return false;
      continue;
    }
    return fail_here(kControlInString);
  }
  if (bad_utf8) return fail_here("invalid unicode code point");
  return true;
}

bool TextReader::read_key(std::string_view& key) {
  // Keys are nearly always plain: take them straight from the text.
  const std::size_t n = text_.size();
  std::size_t i = pos_ + 1;
  while (i < n) {
    const auto c = static_cast<unsigned char>(text_[i]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++i;
  }
  if (i < n && text_[i] == '"') {
    const std::string_view raw = text_.substr(pos_ + 1, i - pos_ - 1);
    if (text::is_valid_utf8(raw)) {
      pos_ = i + 1;
      key = raw;
      return true;
    }
  }
  // Escapes, control bytes, bad UTF-8 and a missing quote all end up here. `pos_` is still on the
  // opening quote, so `read_string` starts over and either decodes the key or reports the exact
  // fault.
  key_scratch_.clear();
  if (!read_string(key_scratch_)) return false;
  key = key_scratch_;
  return true;
}

// The byte after the word is not examined: in `nullx` the literal succeeds and the x is refused by
// whichever check comes next.
bool TextReader::read_literal(std::string_view rest) {
  for (char want : rest) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
    if (text_[pos_++] != want) return fail_here("expected ident");
  }
  return true;
}

// Checks the grammar and marks the integer digits, without the sign, but converts nothing.
// `skip_value` can therefore pass over a number too large for a double.
bool TextReader::scan_number(std::size_t& int_start, std::size_t& int_end, bool& has_frac_or_exp) {
  const std::size_t n = text_.size();
  auto peek = [&]() -> int { return pos_ < n ? static_cast<unsigned char>(text_[pos_]) : -1; };
  const bool negative = peek() == '-';
  if (negative) ++pos_;
  if (pos_ >= n) return fail_here(negative ? "EOF while parsing a value" : "invalid number");
  int_start = pos_;
  const char first = text_[pos_++];
  if (first == '0') {
    // A leading zero must stand alone, so 012 is refused at the 1.
    if (is_digit(peek())) return fail_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek())) ++pos_;
  } else {
    return fail_here("invalid number");
  }
  int_end = pos_;
  has_frac_or_exp = false;
  if (peek() == '.') {
    ++pos_;
    has_frac_or_exp = true;
    if (!is_digit(peek())) return fail_peek("invalid number");
    while (is_digit(peek())) ++pos_;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++pos_;
    has_frac_or_exp = true;
    if (peek() == '+' || peek() == '-') ++pos_;
    if (!is_digit(peek())) return fail_peek("invalid number");
    while (is_digit(peek())) ++pos_;
  }
  return true;
}

bool TextReader::read_number(Number& out) {
  const std::size_t start = pos_;
  std::size_t int_start = 0, int_end = 0;
  bool fractional = false;
  if (!scan_number(int_start, int_end, fractional)) return false;
  const bool negative = text_[start] == '-';
  if (!fractional) {
    std::uint64_t v = 0;
    // Parsing starts after the sign because an unsigned target accepts no minus. An integer too
    // large for 64 bits fails here and falls through to the float path, as 18446744073709551616
    // does.
    auto r = std::from_chars(text_.data() + int_start, text_.data() + int_end, v);
    if (r.ec == std::errc()) {
      if (!negative) {
        out.kind = Number::Kind::Unsigned;
        out.u = v;
        return true;
      }
      // -0 and magnitudes beyond the signed range are floats.
      if (v != 0 && v <= (std::uint64_t{1} << 63)) {
        out.kind = Number::Kind::Signed;
        // 2^63 has no positive int64 counterpart, so the minimum is named directly instead of
        // being negated.
        out.i = v == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(v);
        return true;
      }
    }
  }
  out.kind = Number::Kind::Float;
  double d = 0;
  auto r = std::from_chars(text_.data() + start, text_.data() + pos_, d);
  // `from_chars` gives this same code for overflow and underflow, so the two have to be told apart
  // from the digits.
  if (r.ec == std::errc::result_out_of_range) {
    // Too small rounds to zero; too large is a fault. The magnitude follows from the
    // position of the first significant digit and the exponent.
    long mag = 0;
    long exp = 0;
    std::size_t i = int_start;
    if (text_[i] != '0') {
      // The power of ten of the leading digit: two integer digits, as in 12.5, give 1.
      mag = static_cast<long>(int_end - int_start) - 1;
    } else {
      // A zero value is never out of range, so a nonzero digit must follow and the point is
      // certain to be there. In 0.05 one zero is skipped, `k` becomes 2 and the magnitude is -2.
      i = int_end + 1;  // after '.'
      long k = 1;
      while (i < pos_ && text_[i] == '0') {
        ++i;
        ++k;
      }
      mag = -k;
    }
    const auto e = text_.substr(int_end, pos_ - int_end).find_first_of("eE");
    if (e != std::string_view::npos) {
      std::size_t j = int_end + e + 1;
      bool eneg = false;
      if (text_[j] == '+' || text_[j] == '-') eneg = text_[j++] == '-';
      // The cap keeps a very long exponent from overflowing `long`; only the sign of the sum below
      // matters.
      for (; j < pos_; ++j) exp = std::min<long>(exp * 10 + (text_[j] - '0'), 1000000);
      if (eneg) exp = -exp;
    }
    // 1e400 gives 0 + 400 and is refused; 1e-400 gives 0 - 400 and becomes zero with its sign
    // kept.
    if (mag + exp > 0) return fail_here("number out of range");
    d = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc()) {
    return fail_here("invalid number");
  }
  out.f = d;
  return true;
}

// A scalar is consumed whole, so the position is its end, and if it is itself malformed that fault
// is reported instead of the type mismatch.
bool TextReader::fail_invalid_type(std::string_view expected) {
  const int c = peek_ws();
  std::string found;
  switch (c) {
    case -1: return fail_peek("EOF while parsing a value");
    case 'n':
      eat();
      if (!read_literal("ull")) return false;
      found = "null";
      break;
    case 't':
    case 'f':
      eat();
      if (!read_literal(c == 't' ? "rue" : "alse")) return false;
      found = c == 't' ? "boolean `true`" : "boolean `false`";
      break;
    case '"': {
      std::string s;
      if (!read_string(s)) return false;
      found = found_string_text(s);
      break;
    }
    case '[':
    case '{':
      // Containers are not read through; the error sits on the opening bracket.
      return fail_peek("invalid type: " + std::string(c == '[' ? "sequence" : "map") +
                       ", expected " + std::string(expected));
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        if (!read_number(n)) return false;
        found = found_number_text(n);
        break;
      }
      return fail_peek("expected value");
  }
  return fail_here("invalid type: " + found + ", expected " + std::string(expected));
}

// Looser than `read_string`: escapes need a known letter and four hex digits, but surrogates are
// not paired and the bytes are not checked as UTF-8.
bool TextReader::skip_string() {
  ++pos_;  // opening quote
  const std::size_t n = text_.size();
  for (;;) {
    while (pos_ < n) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ >= n) return fail_here("EOF while parsing a string");
    const char c = text_[pos_++];
    if (c == '"') return true;
    if (c != '\\') return fail_here(kControlInString);
    if (pos_ >= n) return fail_here("EOF while parsing a string");
    switch (text_[pos_++]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': break;
      case 'u': {
        std::uint16_t ignored = 0;
        if (!decode_hex(ignored)) return false;
        break;
      }
      default: return fail_here("invalid escape");
    }
  }
}

// Iterative, so a hostile document nested a million deep under an unknown key costs
// memory for one byte per level and no stack.
bool TextReader::skip_value() {
  // Holds the containers outside the current one, which itself lives in `enclosing` or `frame`. In
  // {"a":[1]} the brace is pushed when the bracket opens and popped when it closes.
  skip_stack_.clear();
  int enclosing = 0;  // the container just opened and not yet entered, or 0
  for (;;) {
    const int peek = peek_ws();
    int frame = 0;
    switch (peek) {
      case -1: return fail_peek("EOF while parsing a value");
      case 'n':
        eat();
        if (!read_literal("ull")) return false;
        break;
      case 't':
        eat();
        if (!read_literal("rue")) return false;
        break;
      case 'f':
        eat();
        if (!read_literal("alse")) return false;
        break;
      case '"':
        if (!skip_string()) return false;
        break;
      case '[':
      case '{':
        if (enclosing) skip_stack_ += static_cast<char>(enclosing);
        enclosing = 0;
        eat();
        frame = peek;
        break;
      default:
        if (peek == '-' || is_digit(peek)) {
          std::size_t a = 0, b = 0;
          bool f = false;
          if (!scan_number(a, b, f)) return false;
          break;
        }
        return fail_peek("expected value");
    }
    // True once the container in `frame` has had an element, since only then may a comma follow.
    bool accept_comma = false;
    if (frame) {
      accept_comma = false;
    } else if (enclosing) {
      frame = enclosing;
      enclosing = 0;
      accept_comma = true;
    } else if (!skip_stack_.empty()) {
      frame = skip_stack_.back();
      skip_stack_.pop_back();
      accept_comma = true;
    } else {
      return true;
    }
    for (;;) {
      const int c = peek_ws();
      // Closers are not looked for after a comma, so [1,] fails on the next turn with "expected
      // value" and {"a":1,} below with "key must be a string".
      if (c == ',' && accept_comma) {
        eat();
        break;
      }
      // Loops so that a run of closers such as ]]} unwinds here; an empty stack means the
      // outermost container has just closed.
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        eat();
        if (skip_stack_.empty()) return true;
        frame = skip_stack_.back();
        skip_stack_.pop_back();
        accept_comma = true;
        continue;
      }
      if (c < 0) {
        return fail_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      }
      if (accept_comma) {
        return fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      }
      break;
    }
    if (frame == '{') {
      const int k = peek_ws();
      if (k < 0) return fail_peek("EOF while parsing an object");
      if (k != '"') return fail_peek("key must be a string");
      if (!skip_string() || !expect_colon()) return false;
    }
    enclosing = frame;
  }
}

bool TextReader::expect_colon() {
  const int c = peek_ws();
  if (c == ':') {
    eat();
    return true;
  }
  if (c < 0) return fail_peek("EOF while parsing an object");
  return fail_peek("expected `:`");
}

// Leaves `]` unconsumed for the caller to eat. When `more` is set, the cursor is on the first byte
// of the element, or on whatever stands in its place, which the value reader then judges.
bool TextReader::next_element(bool& first, bool& more) {
  int c = peek_ws();
  more = false;
  if (c == ']') return true;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
    if (c == ']') return fail_peek("trailing comma");
    if (c < 0) return fail_peek("EOF while parsing a value");
    more = true;
    return true;
  }
  if (c < 0) return fail_peek("EOF while parsing a list");
  if (!first) return fail_peek("expected `,` or `]`");
  first = false;
  more = true;
  return true;
}

// Leaves `}` for the caller. `more` is set only with the cursor on a quote, which is what
// `read_key` and `read_string` require.
bool TextReader::next_member(bool& first, bool& more) {
  int c = peek_ws();
  more = false;
  if (c == '}') return true;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c < 0) {
    return fail_peek("EOF while parsing an object");
  } else if (first) {
    first = false;
  } else {
    return fail_peek("expected `,` or `}`");
  }
  if (c == '"') {
    more = true;
    return true;
  }
  // Reached only after a comma, because a brace in any other place returned at the top.
  if (c == '}') return fail_peek("trailing comma");
  if (c < 0) return fail_peek("EOF while parsing a value");
  return fail_peek("key must be a string");
}

bool TextReader::end_record_array(std::size_t fields) {
  int c = peek_ws();
  if (c == ']') {
    eat();
    return true;
  }
  // Reads on to the closing bracket to learn the full count: four elements for three fields give
  // "invalid length 4".
  if (c == ',' && count_surplus_) {
    std::size_t count = fields;
    while (c == ',') {
      eat();
      peek_ws();
      if (!skip_value()) return false;
      ++count;
      c = peek_ws();
    }
    if (c != ']') return fail_peek(c < 0 ? "EOF while parsing a list" : "trailing characters");
    eat();
    return fail_here("invalid length " + std::to_string(count) +
                     ", expected fewer elements in array");
  }
  if (c == ',') {
    eat();
    if (peek_ws() == ']') return fail_peek("trailing comma");
    return fail_peek("trailing characters");
  }
  if (c < 0) return fail_peek("EOF while parsing a list");
  return fail_peek("trailing characters");
}

// Only whitespace may follow the document's value, so `1 2` fails at the 2.
bool TextReader::finish() {
  if (peek_ws() >= 0) return fail_peek("trailing characters");
  return true;
}

// ---- parsed values ----

std::string value_text(const nlohmann::json& v) {
  // Values parsed from text hold valid UTF-8; one built in code might not, and dump()
  // would throw on it.
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorbel::records::detail
