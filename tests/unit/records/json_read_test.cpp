/*
 * Pins down the JSON reader's behaviour: which texts it accepts, what value comes out, and the
 * exact wording and position of each fault. Most tests are tables of text and expected error, run
 * by expect_errors through one of two adapters. error_of reads straight from text and reports a
 * line and column, while value_error_of reads an already parsed nlohmann value, which has no
 * position to report. The record types come from test_records.h, and their declaration order
 * matters, since it sets the array form and decides which missing field is named first.
 */
#include "records/json_read.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_records.h"

namespace quorbel::records {
namespace {

using testing::DayStat;
using testing::Node;
using testing::Sample;
using testing::Text;

// Success becomes the string "ok", so accepted and refused texts can share one table. Such a row
// proves only that reading succeeded; the values themselves are checked in the tests that look at
// the result.
template <class T>
std::string error_of(std::string_view text) {
  auto r = read_json<T>(text);
  return r.ok() ? std::string("ok") : r.error_text();
}

// The text goes through nlohmann's own parser first, which throws on malformed JSON. Rows for this
// adapter must therefore be well-formed, and their faults must lie in the shape or type of the
// data.
template <class T>
std::string value_error_of(std::string_view text) {
  auto r = read_json_value<T>(nlohmann::json::parse(text));
  return r.ok() ? std::string("ok") : r.error_text();
}

struct Case {
  std::string text;
  std::string error;
};

// The reader is passed as a plain function pointer, so a table is tied to a record type by naming
// an instantiation such as error_of<DayStat>. The input text serves as the trace, which identifies
// the failing row.
void expect_errors(const std::vector<Case>& cases, std::string (*read)(std::string_view)) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read(c.text), c.error);
  }
}

TEST(JsonRead, RecordFaultsCarryTextAndPosition) {
  expect_errors(
      {
          {"{}", "missing field `words` at line 1 column 2"},
          {"null", "invalid type: null, expected struct DayStat at line 1 column 4"},
          {"[1,2]", "invalid length 2, expected struct DayStat with 3 elements at line 1 column 5"},
          {"[]", "invalid length 0, expected struct DayStat with 3 elements at line 1 column 2"},
          {"[1,2,3,4]", "trailing characters at line 1 column 8"},
          {"[1,2,3,]", "trailing comma at line 1 column 8"},
          {"[1,2,3", "EOF while parsing a list at line 1 column 6"},
          {R"({"words":1,"words":2,"count":3,"duration_ms":4})",
           "duplicate field `words` at line 1 column 18"},
          // The repeated value is never read, however broken it is.
          {R"({"words":1,"words":@@@)", "duplicate field `words` at line 1 column 18"},
          {R"({"words":1,"count":2})", "missing field `duration_ms` at line 1 column 21"},
          {"{\"words\":1,\n\"count\":2\n}", "missing field `duration_ms` at line 3 column 1"},
          {R"({"words":85.0})",
           "invalid type: floating point `85.0`, expected u64 at line 1 column 13"},
          {R"({"words":"xy"})", "invalid type: string \"xy\", expected u64 at line 1 column 13"},
          {R"({"words":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
          {R"({"words":true})", "invalid type: boolean `true`, expected u64 at line 1 column 13"},
          {R"({"words":[1]})", "invalid type: sequence, expected u64 at line 1 column 10"},
          {R"({"words":{}})", "invalid type: map, expected u64 at line 1 column 10"},
          {R"({"words":1e400})", "number out of range at line 1 column 14"},
          {"\"x\"", "invalid type: string \"x\", expected struct DayStat at line 1 column 3"},
      },
      error_of<DayStat>);
}

// A whole number that is too big for its field but fits 64 bits is reported as an integer, as with
// 4294967296 for a u32. One past the u64 maximum, 18446744073709551616, has already become a
// floating point value, so the fault is a wrong type. -0 also turns into floating point, since an
// integer cannot hold a negative zero. Null is refused for fields that merely have a default, such
// as label, and accepted for optional ones such as note.
TEST(JsonRead, FieldKindsAndWidths) {
  expect_errors(
      {
          {R"({"id":1,"small":4294967296})",
           "invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
          {R"({"id":1,"small":85.5})",
           "invalid type: floating point `85.5`, expected u32 at line 1 column 20"},
          {R"({"id":1,"pages":-1})",
           "invalid value: integer `-1`, expected usize at line 1 column 18"},
          {R"({"id":1,"sizes":[1,-2]})",
           "invalid value: integer `-2`, expected usize at line 1 column 21"},
          {R"({"id":1,"delta":9223372036854775808})",
           "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 35"},
          {R"({"id":1,"delta":-0})",
           "invalid type: floating point `-0.0`, expected i64 at line 1 column 18"},
          {R"({"id":18446744073709551616})",
           "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column "
           "26"},
          {R"({"id":1,"label":null})", "invalid type: null, expected a string at line 1 column 20"},
          {R"({"id":1,"flag":null})", "invalid type: null, expected a boolean at line 1 column 19"},
          {R"({"id":1,"note":null,"note":"x"})", "duplicate field `note` at line 1 column 26"},
          {R"({"id":1,"tags":"a"})",
           "invalid type: string \"a\", expected a sequence at line 1 column 18"},
          {R"({"id":1,"daily":[]})", "invalid type: sequence, expected a map at line 1 column 17"},
          {R"({"id":1,"daily":{"d":{"words":1}}})", "missing field `count` at line 1 column 32"},
          {R"({"id":1,"best":5})",
           "invalid type: integer `5`, expected struct DayStat at line 1 column 16"},
          {R"({"note":"x"})", "missing field `id` at line 1 column 12"},
      },
      error_of<Sample>);
}

TEST(JsonRead, AbsentOptionalIsNoneAndAbsentDefaultedKeepsDefault) {
  auto r = read_json<Sample>(R"({"id":5})");
  ASSERT_TRUE(r.ok()) << r.error_text();
  // Starting from a default Sample makes the comparison cover the defaulted fields as well. note
  // is cleared by hand because an absent optional must read as none, whatever a default Sample
  // holds there.
  Sample want;
  want.id = 5;
  want.note.reset();
  EXPECT_EQ(*r, want);

  // small, delta and pages sit at the limits of u32, i64 and u64, the last values that must still
  // be accepted. The daily map mixes the object form and the array form, and gives b twice.
  r = read_json<Sample>(
      R"({"id":5,"note":"n","label":"l","small":4294967295,"delta":-9223372036854775808,)"
      R"("pages":18446744073709551615,"sizes":[0,1],"tags":["a"],)"
      R"("daily":{"b":{"words":1,"count":2,"duration_ms":3},"a":[4,5,6],"b":[7,8,9]},)"
      R"("best":null,"flag":true})");
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r->note, "n");
  EXPECT_EQ(r->small, 4294967295u);
  EXPECT_EQ(r->delta, INT64_MIN);
  EXPECT_EQ(r->pages, UINT64_MAX);
  EXPECT_EQ(r->sizes, (std::vector<std::uint64_t>{0, 1}));
  // A repeated map key keeps the later value.
  ASSERT_EQ(r->daily.size(), 2u);
  // The later b replaces the earlier one whole, giving 7, 8, 9. Unlike a repeated record field, a
  // repeated map key is not an error.
  EXPECT_EQ(r->daily["b"], (DayStat{7, 8, 9}));
  EXPECT_EQ(r->daily["a"], (DayStat{4, 5, 6}));
  EXPECT_FALSE(r->best.has_value());
  EXPECT_TRUE(r->flag);
}

TEST(JsonRead, ArrayFormTakesFieldsByPositionAndDefaultsTheTail) {
  // Ten elements for eleven fields: the last one, flag, is left out and takes its default. The two
  // nulls stand in the places of the optional fields note and best, which cannot be dropped this
  // way.
  auto r = read_json<Sample>(R"([3,null,"l",1,2,3,[4],[],{},null])");
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r->id, 3u);
  EXPECT_EQ(r->label, "l");
  EXPECT_EQ(r->sizes, std::vector<std::uint64_t>{4});
  EXPECT_FALSE(r->flag);
  // An optional field has no default: its element must be there, and the position
  // named is that of the first such field, past the defaulted ones.
  EXPECT_EQ(error_of<Sample>("[3]"),
            "invalid length 1, expected struct Sample with 11 elements at line 1 column 3");
  // With id and note given, the seven fields from label to daily fall back to their defaults.
  // best, at index 9, has none, so the message says length 9 although the text holds two elements.
  EXPECT_EQ(error_of<Sample>("[3,null]"),
            "invalid length 9, expected struct Sample with 11 elements at line 1 column 8");
  // A record with a single field needs the singular "1 element" in the message.
  EXPECT_EQ(error_of<Text>("[]"),
            "invalid length 0, expected struct Text with 1 element at line 1 column 2");
  // White space is allowed around every bracket, comma and number here, and after the end of the
  // value.
  auto d = read_json<DayStat>(" [ 1 , 2 , 3 ] \n");
  ASSERT_TRUE(d.ok()) << d.error_text();
  EXPECT_EQ(*d, (DayStat{1, 2, 3}));
}

TEST(JsonRead, SyntaxFaults) {
  expect_errors(
      {
          {"\xEF\xBB\xBF{\"s\":\"a\"}", "expected value at line 1 column 1"},
          {"{\"s\":\"a\"} x", "trailing characters at line 1 column 11"},
          {"{\"s\":\"a\"} \n\t\r ", "ok"},
          {"{\n", "EOF while parsing an object at line 2 column 0"},
          {"", "EOF while parsing a value at line 1 column 0"},
          {"{", "EOF while parsing an object at line 1 column 1"},
          {R"({"s")", "EOF while parsing an object at line 1 column 4"},
          {R"({"s":)", "EOF while parsing a value at line 1 column 5"},
          {R"({"s" "a"})", "expected `:` at line 1 column 6"},
          {R"({"s":"a" "t":1})", "expected `,` or `}` at line 1 column 10"},
          {R"({"s":"a",})", "trailing comma at line 1 column 10"},
          {R"({"s":"a",)", "EOF while parsing a value at line 1 column 9"},
          {R"({s:1})", "key must be a string at line 1 column 2"},
          {R"({,})", "key must be a string at line 1 column 2"},
          {R"({"s":tru})", "expected ident at line 1 column 9"},
          {R"({"s":nul)", "EOF while parsing a value at line 1 column 8"},
          {R"({"s":x})", "expected value at line 1 column 6"},
          {R"({"s":"abc)", "EOF while parsing a string at line 1 column 9"},
          {"{\"s\":\"a\x01\"}",
           "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
          {R"({"s":"\x"})", "invalid escape at line 1 column 8"},
          {R"({"s":"\u12G4"})", "invalid escape at line 1 column 12"},
          {R"({"s":"\u12)", "EOF while parsing a string at line 1 column 10"},
          {R"({"s":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 12"},
          {R"({"s":"\uD800x"})", "unexpected end of hex escape at line 1 column 13"},
          {R"({"s":"\uD800\x"})", "unexpected end of hex escape at line 1 column 14"},
          {R"({"s":"\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 18"},
          {"{\"s\":\"\xFF\"}", "invalid unicode code point at line 1 column 8"},
          {R"({"s":"a\"b\\c\/d\b\f\n\r\t\u00e9\uD83D\uDE00"})", "ok"},
      },
      error_of<Text>);
}

// A number must have a digit after a minus sign, a point or an exponent, and may not start with a
// zero followed by another digit. The fault lies on the byte that breaks the rule, so 1.} fails at
// the brace, column 12. Too large and too small differ: 1e400 is out of range, while 1e-400
// quietly becomes 0.0 and is then refused merely as a floating point value. The long row reaches
// the same 0.0 through its digits instead of an exponent. -9223372036854775809, one below the i64
// minimum, also turns into floating point.
TEST(JsonRead, NumberSyntax) {
  expect_errors(
      {
          {R"({"words":01})", "invalid number at line 1 column 11"},
          {R"({"words":-x})", "invalid number at line 1 column 11"},
          {R"({"words":-)", "EOF while parsing a value at line 1 column 10"},
          {R"({"words":1.})", "invalid number at line 1 column 12"},
          {R"({"words":1.e5})", "invalid number at line 1 column 12"},
          {R"({"words":1e})", "invalid number at line 1 column 12"},
          {R"({"words":1e+})", "invalid number at line 1 column 13"},
          {R"({"words":1E-2})",
           "invalid type: floating point `0.01`, expected u64 at line 1 column 13"},
          {R"({"words":-9223372036854775809})",
           "invalid type: floating point `-9.223372036854776e18`, expected u64 at line 1 column "
           "29"},
          {R"({"words":1e-400})",
           "invalid type: floating point `0.0`, expected u64 at line 1 column 15"},
          {R"({"words":0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001})",
           "invalid type: floating point `0.0`, expected u64 at line 1 column 339"},
          {R"({"words":-1e400})", "number out of range at line 1 column 15"},
          {R"({"words":18446744073709551615,"count":0,"duration_ms":0})", "ok"},
      },
      error_of<DayStat>);
}

TEST(JsonRead, FoundStringsAreQuotedWithEscapes) {
  expect_errors(
      {
          {R"({"words":"a\"b\\c"})",
           R"(invalid type: string "a\"b\\c", expected u64 at line 1 column 18)"},
          {R"({"words":"\n\r\t\u0000\u001f\u007f é"})",
           "invalid type: string \"\\n\\r\\t\\0\\u{1f}\\u{7f} \xC3\xA9\", expected u64 at line 1 "
           "column 38"},
      },
      error_of<DayStat>);
}

TEST(JsonRead, UnknownKeysAreSkippedButStillChecked) {
  // 100000 open brackets are far beyond the nesting limit for known fields, so a skipped value
  // must not be held to that limit, nor run out of stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  expect_errors(
      {
          {R"({"id":1,"zz":{"a":[1,2.5e999,{"b":null}],"c":"\uDC00"},"yy":-0})", "ok"},
          {R"({"id":1,"zz":)" + deep + "}", "ok"},
          {R"({"id":1,"zz":"abc)", "EOF while parsing a string at line 1 column 17"},
          {R"({"id":1,"zz":[1,]})", "expected value at line 1 column 17"},
          {R"({"id":1,"zz":[1 2]})", "expected `,` or `]` at line 1 column 17"},
          {R"({"id":1,"zz":{"a":1,}})", "key must be a string at line 1 column 21"},
          {R"({"id":1,"zz":{"a" 1}})", "expected `:` at line 1 column 19"},
          {R"({"id":1,"zz":{"a":1)", "EOF while parsing an object at line 1 column 19"},
          {R"({"id":1,"zz":[[[)", "EOF while parsing a list at line 1 column 16"},
          {R"({"id":1,"zz":01})", "invalid number at line 1 column 15"},
          {R"({"id":1,"zz":1.})", "invalid number at line 1 column 16"},
          {R"({"id":1,"zz":"\q"})", "invalid escape at line 1 column 16"},
          {R"({"id":1,"zz":nulL})", "expected ident at line 1 column 17"},
          {R"({"id":1,"zz":})", "expected value at line 1 column 14"},
          {R"({"id":1,"ID":1})", "ok"},
      },
      error_of<Sample>);
}

// Arrays and objects share one count, and the error falls on the bracket that would open the 128th
// container.
TEST(JsonRead, NestingIsLimitedTo127OpenContainers) {
  auto nest = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_EQ(error_of<Node>(nest(127)), "ok");
  EXPECT_EQ(error_of<Node>(nest(128)), "recursion limit exceeded at line 1 column 128");
  // The prefix {"kids":[ is 9 bytes long and opens two containers, so 126 more brackets make 128.
  // The last of them is byte 9 + 126 = 135.
  EXPECT_EQ(error_of<Node>("{\"kids\":[" + nest(126) + "]}"),
            "recursion limit exceeded at line 1 column 135");
}

// Both paths must agree on wording, since callers may see either. One text differs: for too many
// elements this path knows the full length and says so, "invalid length 4", where the text reader
// stops at the fourth value and calls it trailing characters.
TEST(JsonRead, ValuePathHasSameTextsWithoutPosition) {
  expect_errors(
      {
          {"{}", "missing field `words`"},
          {"null", "invalid type: null, expected struct DayStat"},
          {"[1,2]", "invalid length 2, expected struct DayStat with 3 elements"},
          {"[1,2,3,4]", "invalid length 4, expected fewer elements in array"},
          {"[1,2,3]", "ok"},
          {R"({"words":85.0,"count":1,"duration_ms":1})",
           "invalid type: floating point `85.0`, expected u64"},
          {R"({"words":-1})", "invalid value: integer `-1`, expected u64"},
          {R"({"words":"x"})", "invalid type: string \"x\", expected u64"},
          {R"({"words":[]})", "invalid type: sequence, expected u64"},
          {R"({"count":1,"duration_ms":2,"words":3,"extra":{"x":[1]}})", "ok"},
      },
      value_error_of<DayStat>);
  // The length rule of the text path holds here as well: three elements reach past the defaulted
  // fields to best at index 9, so the message says 9, and a lone id stops at note with length 1.
  expect_errors(
      {
          {R"({"id":1,"small":4294967296})", "invalid value: integer `4294967296`, expected u32"},
          {R"({"id":1,"pages":-1})", "invalid value: integer `-1`, expected usize"},
          {R"({"id":1,"label":null})", "invalid type: null, expected a string"},
          {R"({"id":1,"daily":{"d":[1,2]}})",
           "invalid length 2, expected struct DayStat with 3 elements"},
          {R"([1,null,"l",1,2,3,[],[],{},null])", "ok"},
          {R"([1,null,"l"])", "invalid length 9, expected struct Sample with 11 elements"},
          {R"([1])", "invalid length 1, expected struct Sample with 11 elements"},
      },
      value_error_of<Sample>);
  auto r = read_json_value<Sample>(nlohmann::json::parse(R"({"id":2,"note":null,"tags":["x"]})"));
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r->id, 2u);
  EXPECT_FALSE(r->note.has_value());
  EXPECT_EQ(r->tags, std::vector<std::string>{"x"});
  // Numbers built in code rather than parsed are signed; non-negative ones still fit.
  nlohmann::json built = {{"words", 1}, {"count", 2}, {"duration_ms", 3}};
  auto d = read_json_value<DayStat>(built);
  ASSERT_TRUE(d.ok()) << d.error_text();
  EXPECT_EQ(*d, (DayStat{1, 2, 3}));
}

TEST(JsonRead, TopLevelListsMapsAndScalars) {
  // A list may mix both forms, because the choice between array and object is made for each
  // element.
  auto list = read_json<std::vector<DayStat>>(R"([[1,2,3],{"words":4,"count":5,"duration_ms":6}])");
  ASSERT_TRUE(list.ok()) << list.error_text();
  EXPECT_EQ(list->size(), 2u);
  EXPECT_EQ(error_of<std::vector<DayStat>>("[[1,2,3],]"), "trailing comma at line 1 column 10");
  EXPECT_EQ(error_of<std::vector<std::string>>("{}"),
            "invalid type: map, expected a sequence at line 1 column 1");
  EXPECT_EQ(error_of<std::optional<std::string>>("null"), "ok");
  // The second template argument changes the type named in the message: the value is still a u64,
  // but the fault says usize. For a vector it is handed on to the elements, as the -1 inside
  // [1,-1] shows.
  EXPECT_EQ((read_json<std::uint64_t, Usize>("-1").error_text()),
            "invalid value: integer `-1`, expected usize at line 1 column 2");
  EXPECT_EQ((read_json_value<std::vector<std::uint64_t>, Usize>(nlohmann::json::parse("[1,-1]"))
                 .error_text()),
            "invalid value: integer `-1`, expected usize");
  using CountMap = std::map<std::string, std::uint32_t>;
  // Here too a repeated map key is accepted, so this reads without a fault.
  EXPECT_EQ(error_of<CountMap>(R"({"a":1,"a":2})"), "ok");
}

}  // namespace
}  // namespace quorbel::records
