// How a record declares its fields. A record is a struct with a `record_name` and a
// `record_fields()` that lists its fields in declaration order; the JSON reader
// (json_read.h) and writer (json_write.h) both work from that one list, so a record
// always reads and writes the same way wherever it travels.
//
//   struct DayStat {
//     std::uint64_t words = 0;
//     std::uint64_t count = 0;
//     static constexpr std::string_view record_name = "DayStat";
//     static constexpr auto record_fields() {
//       using namespace quorbel::records::fields;
//       return std::tuple{required("words", &DayStat::words),
//                         required("count", &DayStat::count)};
//     }
//   };
//
// Kinds: `required` (the key must be present in the object form), `optional` (the
// member is a std::optional; null or an absent key read as none) and `defaulted` (an
// absent key leaves the value the member has in a value-initialised record; null is
// refused). A codec tag changes how a value is named in read errors: `Usize` marks a
// std::uint64_t (or a list, map or optional of them) as a size count, "usize".
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace quorbel::records {

enum class FieldKind { Required, Optional, Defaulted };

// Default codec tag: the value is named after its C++ type.
struct Plain {};
// A count of the platform's size type; reads and writes like a u64.
struct Usize {};

template <FieldKind K, class Tag, class Class, class Member>
struct FieldDecl {
  static constexpr FieldKind kind = K;
  using tag = Tag;
  using record_type = Class;
  using member_type = Member;

  std::string_view name;
  Member Class::*member;
};

template <class T>
struct is_std_optional : std::false_type {};
template <class T>
struct is_std_optional<std::optional<T>> : std::true_type {};

template <class T>
concept Record = requires {
  { T::record_name } -> std::convertible_to<std::string_view>;
  T::record_fields();
};

namespace fields {

template <class Tag = Plain, class Class, class Member>
constexpr FieldDecl<FieldKind::Required, Tag, Class, Member> required(std::string_view name,
                                                                      Member Class::*member) {
  return {name, member};
}

template <class Tag = Plain, class Class, class Member>
constexpr FieldDecl<FieldKind::Optional, Tag, Class, Member> optional(std::string_view name,
                                                                      Member Class::*member) {
  static_assert(is_std_optional<Member>::value, "an optional field must be a std::optional");
  return {name, member};
}

template <class Tag = Plain, class Class, class Member>
constexpr FieldDecl<FieldKind::Defaulted, Tag, Class, Member> defaulted(std::string_view name,
                                                                        Member Class::*member) {
  return {name, member};
}

}  // namespace fields

template <Record T>
constexpr std::size_t field_count() {
  return std::tuple_size_v<decltype(T::record_fields())>;
}

}  // namespace quorbel::records
