// The one JSON writer of the program. `JsonWriter` appends tokens to one string in the
// compact layout (no whitespace) or the pretty layout (two-space indent, ": " after
// keys, empty containers as "{}" and "[]", no final line break). `write_compact` and
// `write_pretty` write any value the record codecs know: records (object form, every
// field in declaration order, none as null), lists, maps, optionals and scalars.
// Writing never fails: invalid UTF-8 in strings is replaced by U+FFFD and non-finite
// floats are written as null.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "records/record.h"

namespace quorbel::records {

enum class Layout { Compact, Pretty };

class JsonWriter {
 public:
  explicit JsonWriter(Layout layout = Layout::Compact) : pretty_(layout == Layout::Pretty) {}
  // Starts with room for as much as `buffer` could hold, dropping what it held: a caller
  // that hands back what `take` gave it starts at the size of its last document.
  JsonWriter(Layout layout, std::string buffer);

  // A writer of one value laid out as it stands `depth` containers deep, for a later
  // `rendered` at that depth.
  static JsonWriter nested(Layout layout, std::size_t depth);

  void reserve(std::size_t bytes);

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The key of the next member of the open object.
  void key(std::string_view name);

  void string(std::string_view text);
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void boolean(bool v);
  void null();
  void f32(float v);
  void f64(double v);
  // The next value, as a `nested` writer of this depth and layout wrote it.
  void rendered(std::string_view json);

  std::string_view text() const { return {out_.get(), size_}; }
  std::string take();

 private:
  struct Sink;
  struct Free {
    void operator()(char* p) const;
  };

  // At least `n` bytes to write into at the end of the text.
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return out_.get() + size_;
  }
  void grow(std::size_t n);
  void put(char c) {
    *room(1) = c;
    ++size_;
  }
  void put(std::string_view s);
  template <class Integer>
  void integer(Integer v);
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_indent();

  // The text is out_[0, size_); the rest, up to capacity_, is room. The room is raw
  // memory that grows geometrically (by half) through realloc: nothing is filled before
  // it is written.
  std::unique_ptr<char, Free> out_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  // One entry per open container: whether it has a member yet.
  std::vector<bool> has_member_;
  bool pretty_;
  bool after_key_ = false;
};

// Float texts as the writer lays them out: the shortest digits that read back at the
// value's own width, plain notation near 1 and ".0" on integral values, else an
// exponent without "+" ("1e20", "1.5e-7"). Non-finite values give "null".
std::string format_f32(float v);
std::string format_f64(double v);

// Appends `text` as a JSON string (quoted, escaped, invalid UTF-8 repaired).
void append_json_string(std::string& out, std::string_view text);

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_string_map : std::false_type {};
template <class T, class C, class A>
struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};
template <class T, class H, class E, class A>
struct is_string_map<std::unordered_map<std::string, T, H, E, A>> : std::true_type {};

template <class T>
void write_value(JsonWriter& w, const T& v) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    w.string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_same_v<T, float>) {
    w.f32(v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.f64(v);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    w.u64(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.i64(v);
  } else if constexpr (is_std_optional<T>::value) {
    if (v) {
      write_value(w, *v);
    } else {
      w.null();
    }
  } else if constexpr (is_vector<T>::value) {
    w.begin_array();
    for (const auto& e : v) write_value(w, e);
    w.end_array();
  } else if constexpr (is_string_map<T>::value) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      write_value(w, e);
    }
    w.end_object();
  } else if constexpr (Record<T>) {
    w.begin_object();
    std::apply([&](const auto&... f) { ((w.key(f.name), write_value(w, v.*(f.member))), ...); },
               T::record_fields());
    w.end_object();
  } else {
    static_assert(sizeof(T) == 0, "no JSON form for this type");
  }
}

}  // namespace detail

// Writes any codec-known value into `w` (for building larger payloads).
template <class T>
void write_json(JsonWriter& w, const T& value) {
  detail::write_value(w, value);
}

template <class T>
std::string write_compact(const T& value) {
  JsonWriter w(Layout::Compact);
  w.reserve(256);
  detail::write_value(w, value);
  return w.take();
}

template <class T>
std::string write_pretty(const T& value) {
  JsonWriter w(Layout::Pretty);
  w.reserve(512);
  detail::write_value(w, value);
  return w.take();
}

}  // namespace quorbel::records
