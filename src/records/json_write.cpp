#include "records/json_write.h"

#include <array>
#include <charconv>
#include <cmath>

#include "support/text.h"

namespace quorbel::records {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Marks the bytes a string cannot carry as they are (one lookup per byte on the hot
// path of every persisted file).
constexpr auto kCare = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return t;
}();
constexpr bool needs_care(unsigned char c) { return kCare[c]; }

// Lays out shortest digits `digits` (no sign, no point) whose first digit has the
// decimal exponent `exp10`. Plain notation is used while the point position lies in
// (min_point, max_point]; the bounds differ per width so that each width keeps its
// own shortest text.
void layout_float(std::string& out, bool negative, std::string_view digits, int exp10,
                  int min_point, int max_point) {
  if (negative) out += '-';
  const int len = static_cast<int>(digits.size());
  const int point = exp10 + 1;  // digits before the decimal point
  if (point > 0 && point <= max_point) {
    if (len <= point) {
      out.append(digits);
      out.append(static_cast<std::size_t>(point - len), '0');
      out += ".0";
    } else {
      out.append(digits.substr(0, static_cast<std::size_t>(point)));
      out += '.';
      out.append(digits.substr(static_cast<std::size_t>(point)));
    }
    return;
  }
  if (point <= 0 && point > min_point) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
    return;
  }
  out += digits[0];
  if (len > 1) {
    out += '.';
    out.append(digits.substr(1));
  }
  out += 'e';
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, exp10);
  out.append(buf, r.ptr);
}

template <class F>
void append_float(std::string& out, F v, int min_point, int max_point) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  bool negative = false;
  if (text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  std::string_view exp_text = text.substr(e + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  int exp10 = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  char digits[32];
  std::size_t n = 0;
  for (char c : mantissa) {
    if (c != '.') digits[n++] = c;
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  layout_float(out, negative, std::string_view(digits, n), exp10, min_point, max_point);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < n) {
    while (i < n && !needs_care(p[i])) ++i;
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
  out += '"';
}

std::string format_f32(float v) {
  std::string s;
  append_float(s, v, -6, 13);
  return s;
}

std::string format_f64(double v) {
  std::string s;
  append_float(s, v, -5, 16);
  return s;
}

void JsonWriter::newline_indent() {
  out_ += '\n';
  out_.append(has_member_.size() * 2, ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_member_.empty()) return;
  if (has_member_.back()) out_ += ',';
  has_member_.back() = true;
  if (pretty_) newline_indent();
}

void JsonWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  has_member_.push_back(false);
}

void JsonWriter::close(char bracket) {
  const bool had = !has_member_.empty() && has_member_.back();
  if (!has_member_.empty()) has_member_.pop_back();
  if (pretty_ && had) newline_indent();
  out_ += bracket;
}

void JsonWriter::key(std::string_view name) {
  if (!has_member_.empty()) {
    if (has_member_.back()) out_ += ',';
    has_member_.back() = true;
    if (pretty_) newline_indent();
  }
  append_json_string(out_, name);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::u64(std::uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::i64(std::int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::f32(float v) {
  before_value();
  append_float(out_, v, -6, 13);
}

void JsonWriter::f64(double v) {
  before_value();
  append_float(out_, v, -5, 16);
}

}  // namespace quorbel::records
