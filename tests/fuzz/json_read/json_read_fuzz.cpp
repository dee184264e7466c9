// Feeds arbitrary bytes to the reader for a few record shapes. Whatever reads must
// write, read back from its own text (compact, pretty and as a parsed value) and
// write again to the same bytes; whatever fails must carry a position.
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/json_read.h"
#include "records/json_write.h"
#include "records/settings.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace quorbel::records;

struct Leaf {
  std::string name;
  std::uint32_t n = 0;
  std::optional<std::int64_t> d;
  static constexpr std::string_view record_name = "Leaf";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("name", &Leaf::name), defaulted("n", &Leaf::n),
                      optional("d", &Leaf::d)};
  }
};

// Shape holds Leaf in a list and as an optional member, and holds itself through children, so one
// input can mix record nesting, maps and recursion.
struct Shape {
  std::uint64_t id = 0;
  std::vector<Leaf> leaves;
  std::map<std::string, std::vector<std::uint64_t>> groups;
  std::optional<Leaf> main;
  bool on = false;
  // A vector of the still incomplete Shape is allowed here; a plain Shape member or
  // std::optional<Shape> would not compile.
  std::vector<Shape> children;
  static constexpr std::string_view record_name = "Shape";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("id", &Shape::id),
                      defaulted("leaves", &Shape::leaves),
                      defaulted<Usize>("groups", &Shape::groups),
                      optional("main", &Shape::main),
                      defaulted("on", &Shape::on),
                      defaulted("children", &Shape::children)};
  }
};

using quorbel::fuzz::check;

// Compares written text rather than records, so T needs no operator==; Leaf and Shape define none.
template <class T>
void round_trip(std::string_view text) {
  auto first = read_json<T>(text);
  if (!first.ok()) {
    check(first.error_text().find(" at line ") != std::string::npos);
    return;
  }
  // The reference is this text, not the input, whose spacing may differ: { "id": 1 } need not come
  // back with its blanks.
  const std::string compact = write_compact(*first);
  auto again = read_json<T>(compact);
  check(again.ok());
  check(write_compact(*again) == compact);
  auto pretty = read_json<T>(write_pretty(*first));
  check(pretty.ok());
  check(write_compact(*pretty) == compact);
  // This parse throws on malformed text and nothing here catches it, so compact must also satisfy
  // nlohmann's own parser.
  auto value = read_json_value<T>(nlohmann::json::parse(compact));
  check(value.ok());
  check(write_compact(*value) == compact);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A failed read returns from round_trip only, so the same bytes still reach the other shapes.
  round_trip<quorbel::Settings>(text);
  round_trip<Shape>(text);
  round_trip<std::vector<Shape>>(text);
  return 0;
}
