#include "records/json_write.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support/json_string.h"

namespace quorbel::records {
namespace {

// Lays out shortest digits `digits` (no sign, no point) whose first digit has the
// decimal exponent `exp10`. Plain notation is used while the point position lies in
// (min_point, max_point]; the bounds differ per width so that each width keeps its
// own shortest text.
template <class Out>
void layout_float(Out& out, bool negative, std::string_view digits, int exp10, int min_point,
                  int max_point) {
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

template <class Out, class F>
void append_float(Out& out, F v, int min_point, int max_point) {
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

template <class Out>
void write_escaped(Out& out, std::string_view text) {
  out += '"';
  json_string::append_escaped(out, text);
  out += '"';
}

}  // namespace

// Appends to the writer's buffer with the calls of std::string that the escaping and
// the float layout use, so both serve either. The buffer is sized ahead and written
// through, which keeps the many short pieces of a record from each paying for a
// std::string append.
struct JsonWriter::Sink {
  JsonWriter& w;
  void operator+=(char c) { w.put(c); }
  void operator+=(std::string_view s) { append(s.data(), s.size()); }
  void append(std::string_view s) { append(s.data(), s.size()); }
  void append(const char* b, const char* e) { append(b, static_cast<std::size_t>(e - b)); }
  void append(const char* b, std::size_t n) { w.put(std::string_view(b, n)); }
  void append(std::size_t n, char c) {
    std::memset(w.room(n), c, n);
    w.size_ += n;
  }
};

void JsonWriter::Free::operator()(char* p) const { std::free(p); }

JsonWriter::JsonWriter(Layout layout, std::string buffer) : pretty_(layout == Layout::Pretty) {
  const std::size_t room = buffer.capacity();
  buffer = std::string();  // given back before the new room is taken
  reserve(room);
}

JsonWriter JsonWriter::nested(Layout layout, std::size_t depth) {
  JsonWriter w(layout);
  w.has_member_.assign(depth, true);
  w.after_key_ = true;  // the value starts at once, with no break or indent before it
  return w;
}

void JsonWriter::reserve(std::size_t bytes) {
  if (capacity_ >= bytes) return;
  void* grown = std::realloc(out_.get(), bytes);
  if (grown == nullptr) throw std::bad_alloc();  // as a std::string that cannot grow
  (void)out_.release();                          // realloc has taken the old block
  out_.reset(static_cast<char*>(grown));
  capacity_ = bytes;
}

void JsonWriter::put(std::string_view s) {
  if (s.empty()) return;  // memcpy wants a valid source even for no bytes
  std::memcpy(room(s.size()), s.data(), s.size());
  size_ += s.size();
}

std::string JsonWriter::take() {
  std::string text(out_.get() == nullptr ? "" : out_.get(), size_);
  size_ = 0;
  return text;
}

// By half again, not double: a document of some MiB then ends in a block the allocator
// keeps and hands out again, where doubling past its largest reused size gets fresh pages
// from the system every time, each one faulted in as it is first written.
void JsonWriter::grow(std::size_t n) {
  reserve(std::max({capacity_ + capacity_ / 2, size_ + n, std::size_t{256}}));
}

void append_json_string(std::string& out, std::string_view text) { write_escaped(out, text); }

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
  const std::size_t spaces = has_member_.size() * 2;
  char* o = room(1 + spaces);
  o[0] = '\n';
  std::memset(o + 1, ' ', spaces);
  size_ += 1 + spaces;
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_member_.empty()) return;
  if (has_member_.back()) put(',');
  has_member_.back() = true;
  if (pretty_) newline_indent();
}

void JsonWriter::open(char bracket) {
  before_value();
  put(bracket);
  has_member_.push_back(false);
}

void JsonWriter::close(char bracket) {
  const bool had = !has_member_.empty() && has_member_.back();
  if (!has_member_.empty()) has_member_.pop_back();
  if (pretty_ && had) newline_indent();
  put(bracket);
}

void JsonWriter::key(std::string_view name) {
  if (!has_member_.empty()) {
    if (has_member_.back()) put(',');
    has_member_.back() = true;
    if (pretty_) newline_indent();
  }
  Sink out{*this};
  write_escaped(out, name);
  out += pretty_ ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
  before_value();
  Sink out{*this};
  write_escaped(out, text);
}

template <class Integer>
void JsonWriter::integer(Integer v) {
  before_value();
  char* o = room(20);  // the longest 64-bit integer, "-9223372036854775808", has 20
  size_ = static_cast<std::size_t>(std::to_chars(o, o + 20, v).ptr - out_.get());
}

void JsonWriter::u64(std::uint64_t v) { integer(v); }
void JsonWriter::i64(std::int64_t v) { integer(v); }

void JsonWriter::rendered(std::string_view json) {
  before_value();
  put(json);
}

void JsonWriter::boolean(bool v) {
  before_value();
  put(v ? "true" : "false");
}

void JsonWriter::null() {
  before_value();
  put("null");
}

void JsonWriter::f32(float v) {
  before_value();
  Sink out{*this};
  append_float(out, v, -6, 13);
}

void JsonWriter::f64(double v) {
  before_value();
  Sink out{*this};
  append_float(out, v, -5, 16);
}

}  // namespace quorbel::records
