// The one strict JSON reader of the program, driven by the record declarations of
// record.h. Two entry points:
//   read_json<T>(text)        streams over the bytes of one whole document; errors end
//                             with " at line L column C" (line from 1, byte column from 1)
//   read_json_value<T>(value) reads an already parsed nlohmann::json by writing it out
//                             and reading that text; same texts, no position, and a
//                             record in array form with too many elements says how many
// Records read from their object form or their array form (fields by position).
// Unknown keys are skipped (still syntax checked, without a depth limit); a repeated
// field is refused as soon as its key is read; at most 127 arrays and objects may be
// open at once while reading into values. Maps keep the later of two equal keys.
//
// Reads are pure and thread-safe; the result is either the whole value or one error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "records/json_write.h"
#include "records/record.h"
#include "support/result.h"

namespace quorbel::records {
namespace detail {

// A number as the reader found it: a non-negative integer, a negative integer, or a
// float (any fraction or exponent, or an integer beyond the 64-bit ranges).
struct Number {
  enum class Kind { Unsigned, Signed, Float } kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// "integer `5`", "floating point `85.0`", ...
std::string found_number_text(const Number& n);
std::string found_string_text(std::string_view s);

// Byte-level scanner over the document. Every operation that fails records the first
// error and returns false; the typed reading below stops at the first false.
class TextReader {
 public:
  // `count_surplus`: a record in array form with more elements than fields fails with
  // "invalid length N, expected fewer elements in array" (the parsed-value form's text)
  // instead of "trailing characters".
  explicit TextReader(std::string_view text, bool count_surplus = false)
      : text_(text), count_surplus_(count_surplus) {}

  // Skips whitespace; returns the next byte, or -1 at the end of the input.
  int peek_ws();
  void eat() { ++pos_; }

  // Fault at the last consumed byte / at the next byte (the last byte at the end).
  bool fail_here(std::string message);
  bool fail_peek(std::string message);
  // Formatted error: message plus position.
  Error take_error();
  // The message alone.
  Error take_message() { return Error{std::move(error_)}; }

  // Opening an array or object (peeked, not yet eaten) while reading into values.
  bool enter();
  void leave() { ++remaining_depth_; }

  // Scalars; each expects the first byte of the value to have been peeked.
  bool read_string(std::string& out);        // the next byte must be '"'
  bool read_key(std::string_view& key);      // a key; valid until the next key is read
  bool read_literal(std::string_view rest);  // after eating the first letter
  bool read_number(Number& out);             // at '-' or a digit
  // The next value is not of the wanted type: consume what the error names and fail
  // with "invalid type: ..., expected <expected>".
  bool fail_invalid_type(std::string_view expected);
  // Skips one whole value (an unknown key's).
  bool skip_value();
  // After a member's key: whitespace, then ':'.
  bool expect_colon();
  // Array and object punctuation, as "has another element/member" questions. `first`
  // is updated; returns false on error, sets `more`.
  bool next_element(bool& first, bool& more);
  bool next_member(bool& first, bool& more);
  // After the `fields` fields of a record in array form: the array must end here.
  bool end_record_array(std::size_t fields);
  // At the end of the document.
  bool finish();

 private:
  bool scan_number(std::size_t& int_start, std::size_t& int_end, bool& has_frac_or_exp);
  bool parse_escape(std::string& out);
  bool skip_string();
  bool decode_hex(std::uint16_t& out);

  std::string_view text_;
  bool count_surplus_ = false;
  std::size_t pos_ = 0;
  int remaining_depth_ = 128;
  std::string error_;
  std::size_t error_index_ = 0;  // bytes before the fault's end, for line/column
  bool failed_ = false;
  std::string key_scratch_;
  std::string skip_stack_;
};

// The parsed value written out for the text reader: compact, invalid UTF-8 replaced.
std::string value_text(const nlohmann::json& v);

std::string invalid_length_text(std::size_t index, std::string_view record, std::size_t count);
std::string invalid_value_text(const Number& n, std::string_view expected);

template <class T, class Tag>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<Tag, Usize>) {
    return "usize";
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return "u64";
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return "u32";
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return "i64";
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return "i32";
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return "u16";
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return "u8";
  } else {
    static_assert(sizeof(T) == 0, "unsupported integer width");
  }
}

// Range check of a found number against an integer or float target.
// Returns an empty string when it fits, else the error text.
template <class T, class Tag>
std::string number_into(const Number& n, T& out) {
  if constexpr (std::is_floating_point_v<T>) {
    switch (n.kind) {
      case Number::Kind::Unsigned: out = static_cast<T>(n.u); break;
      case Number::Kind::Signed: out = static_cast<T>(n.i); break;
      case Number::Kind::Float:
        // A double beyond the target's range narrows to an infinity, not to UB.
        if (n.f > static_cast<double>(std::numeric_limits<T>::max())) {
          out = std::numeric_limits<T>::infinity();
        } else if (n.f < -static_cast<double>(std::numeric_limits<T>::max())) {
          out = -std::numeric_limits<T>::infinity();
        } else {
          out = static_cast<T>(n.f);
        }
        break;
    }
    return {};
  } else {
    constexpr std::string_view name = integer_name<T, Tag>();
    if (n.kind == Number::Kind::Float) {
      return "invalid type: " + found_number_text(n) + ", expected " + std::string(name);
    }
    if (n.kind == Number::Kind::Unsigned) {
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return invalid_value_text(n, name);
      }
      out = static_cast<T>(n.u);
      return {};
    }
    if constexpr (std::is_unsigned_v<T>) {
      return invalid_value_text(n, name);
    } else {
      if (n.i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        return invalid_value_text(n, name);
      }
      out = static_cast<T>(n.i);
      return {};
    }
  }
}

template <class T, class Tag>
std::string expected_name() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "a string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "a boolean";
  } else if constexpr (std::is_same_v<T, float>) {
    return "f32";
  } else if constexpr (std::is_same_v<T, double>) {
    return "f64";
  } else if constexpr (std::is_integral_v<T>) {
    return std::string(integer_name<T, Tag>());
  } else if constexpr (is_vector<T>::value) {
    return "a sequence";
  } else if constexpr (is_string_map<T>::value) {
    return "a map";
  } else if constexpr (Record<T>) {
    return "struct " + std::string(T::record_name);
  } else {
    static_assert(sizeof(T) == 0, "no JSON form for this type");
  }
}

template <class T>
constexpr bool is_number_type =
    (std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_floating_point_v<T>;

// ---- text path ----

template <class T, class Tag>
bool read_text(TextReader& r, T& out);

template <class T, class Fields, std::size_t... I>
bool read_record_field(TextReader& r, T& out, const Fields& fs, std::size_t index,
                       std::index_sequence<I...>) {
  bool ok = true;
  ((index == I ? (ok = read_text<typename std::tuple_element_t<I, Fields>::member_type,
                                 typename std::tuple_element_t<I, Fields>::tag>(
                      r, out.*(std::get<I>(fs).member)))
               : false),
   ...);
  return ok;
}

template <class Fields, std::size_t... I>
std::size_t find_field(const Fields& fs, std::string_view key, std::index_sequence<I...>) {
  std::size_t found = sizeof...(I);
  ((found == sizeof...(I) && std::get<I>(fs).name == key ? void(found = I) : void()), ...);
  return found;
}

template <class T>
bool read_record_text(TextReader& r, T& out, int c) {
  constexpr auto fs = T::record_fields();
  using Fields = std::remove_cv_t<decltype(fs)>;
  constexpr std::size_t n = std::tuple_size_v<Fields>;
  static_assert(n <= 64, "records hold at most 64 fields");
  constexpr auto seq = std::make_index_sequence<n>{};
  if (c == '[') {
    if (!r.enter()) return false;
    r.eat();
    bool first = true;
    bool ended = false;
    bool ok = true;
    std::size_t missing = n;
    auto one = [&](auto& f, std::size_t index) {
      if (!ok || missing != n) return;
      bool more = false;
      if (!ended) {
        if (!r.next_element(first, more)) {
          ok = false;
          return;
        }
        if (!more) ended = true;
      }
      if (ended) {
        if constexpr (std::remove_reference_t<decltype(f)>::kind != FieldKind::Defaulted) {
          missing = index;
        }
        return;
      }
      using F = std::remove_cvref_t<decltype(f)>;
      if (!read_text<typename F::member_type, typename F::tag>(r, out.*(f.member))) ok = false;
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) { (one(std::get<I>(fs), I), ...); }
    (seq);
    if (!ok) return false;
    if (missing != n) {
      r.eat();  // the closing bracket the element count ran into
      return r.fail_here(invalid_length_text(missing, T::record_name, n));
    }
    if (ended) {
      r.eat();
    } else if (!r.end_record_array(n)) {
      return false;
    }
    r.leave();
    return true;
  }
  if (c != '{') return r.fail_invalid_type(expected_name<T, Plain>());
  if (!r.enter()) return false;
  r.eat();
  std::uint64_t seen = 0;
  bool first = true;
  for (;;) {
    bool more = false;
    if (!r.next_member(first, more)) return false;
    if (!more) break;
    std::string_view key;
    if (!r.read_key(key)) return false;
    const std::size_t index = find_field(fs, key, seq);
    if (index == n) {
      if (!r.expect_colon() || !r.skip_value()) return false;
      continue;
    }
    if (seen & (std::uint64_t{1} << index)) {
      std::string name(key);
      r.peek_ws();
      return r.fail_here("duplicate field `" + name + "`");
    }
    seen |= std::uint64_t{1} << index;
    if (!r.expect_colon()) return false;
    if (!read_record_field(r, out, fs, index, seq)) return false;
  }
  r.eat();  // '}'
  std::size_t missing = n;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto check = [&](const auto& f, std::size_t index) {
      if (seen & (std::uint64_t{1} << index)) return;
      using F = std::remove_cvref_t<decltype(f)>;
      if constexpr (F::kind == FieldKind::Required) {
        if (missing == n) missing = index;
      } else if constexpr (F::kind == FieldKind::Optional) {
        (out.*(f.member)).reset();
      }
    };
    (check(std::get<I>(fs), I), ...);
  }
  (seq);
  if (missing != n) {
    std::string_view name;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((missing == I ? void(name = std::get<I>(fs).name) : void()), ...);
    }
    (seq);
    return r.fail_here("missing field `" + std::string(name) + "`");
  }
  r.leave();
  return true;
}

template <class T, class Tag>
bool read_text(TextReader& r, T& out) {
  const int c = r.peek_ws();
  if constexpr (is_std_optional<T>::value) {
    if (c == 'n') {
      r.eat();
      if (!r.read_literal("ull")) return false;
      out.reset();
      return true;
    }
    out.emplace();
    return read_text<typename T::value_type, Tag>(r, *out);
  } else {
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    if constexpr (std::is_same_v<T, std::string>) {
      if (c != '"') return r.fail_invalid_type("a string");
      out.clear();
      return r.read_string(out);
    } else if constexpr (std::is_same_v<T, bool>) {
      if (c == 't' || c == 'f') {
        r.eat();
        if (!r.read_literal(c == 't' ? "rue" : "alse")) return false;
        out = c == 't';
        return true;
      }
      return r.fail_invalid_type("a boolean");
    } else if constexpr (is_number_type<T>) {
      if (c != '-' && (c < '0' || c > '9')) return r.fail_invalid_type(expected_name<T, Tag>());
      Number n;
      if (!r.read_number(n)) return false;
      std::string err = number_into<T, Tag>(n, out);
      if (!err.empty()) return r.fail_here(std::move(err));
      return true;
    } else if constexpr (is_vector<T>::value) {
      if (c != '[') return r.fail_invalid_type("a sequence");
      if (!r.enter()) return false;
      r.eat();
      out.clear();
      bool first = true;
      for (;;) {
        bool more = false;
        if (!r.next_element(first, more)) return false;
        if (!more) break;
        out.emplace_back();
        if (!read_text<typename T::value_type, Tag>(r, out.back())) return false;
      }
      r.eat();
      r.leave();
      return true;
    } else if constexpr (is_string_map<T>::value) {
      if (c != '{') return r.fail_invalid_type("a map");
      if (!r.enter()) return false;
      r.eat();
      out.clear();
      bool first = true;
      for (;;) {
        bool more = false;
        if (!r.next_member(first, more)) return false;
        if (!more) break;
        std::string key;
        if (!r.read_string(key)) return false;
        if (!r.expect_colon()) return false;
        typename T::mapped_type value{};
        if (!read_text<typename T::mapped_type, Tag>(r, value)) return false;
        out.insert_or_assign(std::move(key), std::move(value));
      }
      r.eat();
      r.leave();
      return true;
    } else if constexpr (Record<T>) {
      return read_record_text(r, out, c);
    } else {
      static_assert(sizeof(T) == 0, "no JSON form for this type");
    }
  }
}

}  // namespace detail

// Reads one whole JSON document as a T. `Tag` names the value in errors as a field's
// codec tag would (read_json<std::uint64_t, Usize> says "usize").
template <class T, class Tag = Plain>
Result<T> read_json(std::string_view text) {
  detail::TextReader r(text);
  T value{};
  if (!detail::read_text<T, Tag>(r, value) || !r.finish()) return r.take_error();
  return value;
}

// Reads an already parsed JSON value as a T; errors carry no position.
template <class T, class Tag = Plain>
Result<T> read_json_value(const nlohmann::json& json) {
  const std::string text = detail::value_text(json);
  detail::TextReader r(text, true);
  T value{};
  if (!detail::read_text<T, Tag>(r, value) || !r.finish()) return r.take_message();
  return value;
}

}  // namespace quorbel::records
