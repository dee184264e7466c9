// Small records shared by the reader and writer tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.h"

namespace quorbel::records::testing {

// Three required numbers, so leaving one out is an error. record_name is the name for error texts,
// and record_fields pairs each key with a member pointer. Code that walks the tuple sees the
// tuple's order, not that of the members.
struct DayStat {
  std::uint64_t words = 0;
  std::uint64_t count = 0;
  std::uint64_t duration_ms = 0;
  bool operator==(const DayStat&) const = default;
  static constexpr std::string_view record_name = "DayStat";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("words", &DayStat::words), required("count", &DayStat::count),
                      required("duration_ms", &DayStat::duration_ms)};
  }
};

// One field of every kind and most value types.
struct Sample {
  std::uint64_t id = 0;
  std::optional<std::string> note = "preset";  // absent must still read as none
  // Initial values other than zero or empty show whether a field was left alone or overwritten.
  std::string label = "none";
  std::uint32_t small = 7;
  std::int64_t delta = -3;
  std::uint64_t pages = 0;
  std::vector<std::uint64_t> sizes;
  std::vector<std::string> tags;
  std::map<std::string, DayStat> daily;
  std::optional<DayStat> best;
  bool flag = false;
  bool operator==(const Sample&) const = default;
  static constexpr std::string_view record_name = "Sample";
  static constexpr auto record_fields() {
    using namespace fields;
    // id and pages are both std::uint64_t in C++; only the Usize tag sets pages apart.
    return std::tuple{required("id", &Sample::id),
                      optional("note", &Sample::note),
                      defaulted("label", &Sample::label),
                      defaulted("small", &Sample::small),
                      defaulted("delta", &Sample::delta),
                      defaulted<Usize>("pages", &Sample::pages),
                      defaulted<Usize>("sizes", &Sample::sizes),
                      defaulted("tags", &Sample::tags),
                      defaulted("daily", &Sample::daily),
                      optional("best", &Sample::best),
                      defaulted("flag", &Sample::flag)};
  }
};

// Like Node and Topic it has no operator==, so tests compare members and cannot pass it to
// expect_reads.
struct Text {
  std::string s;
  static constexpr std::string_view record_name = "Text";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("s", &Text::s)};
  }
};

// Nests without bound: every array is either a Node's array form or its `kids`.
struct Node {
  // A vector may name its own unfinished element type here. As kids may be absent, [] is a Node
  // without children, [[]] is one with an empty list, and [[[]]] has one child. Each further
  // generation adds two brackets.
  std::vector<Node> kids;
  static constexpr std::string_view record_name = "Node";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{defaulted("kids", &Node::kids)};
  }
};

// Both fields are required: ["h",["p"]] and {"heading":"h","points":["p"]} describe the same
// record.
struct Topic {
  std::string heading;
  std::vector<std::string> points;
  static constexpr std::string_view record_name = "Topic";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("heading", &Topic::heading), required("points", &Topic::points)};
  }
};

}  // namespace quorbel::records::testing
