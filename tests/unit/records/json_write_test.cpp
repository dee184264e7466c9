/*
 * Checks the text that the JSON writer produces, byte for byte. Strings are tested for escaping
 * and for repair of bad UTF-8, floats for their shortest form, and whole records for compact and
 * pretty layout. Most cases use write_compact or write_pretty on a value; a few drive JsonWriter
 * by hand, where calls must follow the nesting of the document and a key comes right before its
 * value. One record is also read back through the JSON reader, so that writer and reader are held
 * to the same format.
 */
#include "records/json_write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "records/json_read.h"
#include "test_records.h"

namespace quorbel::records {
namespace {

using testing::DayStat;
using testing::Sample;
using testing::Topic;

TEST(JsonWrite, StringEscapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The string with a zero byte needs its length of 3 spelled out, because building it from the
  // bare literal would stop at the zero and leave just "a".
  const std::vector<Case> cases = {
      {"\t\x01\\\xC3\xA9\"", R"("\t\u0001\\)"
                             "\xC3\xA9"
                             R"(\"")"},
      {"\b\f\n\r\x1f", R"("\b\f\n\r\u001f")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"/\x7f", "\"/\x7f\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(write_compact(c.in), c.out);
  }
}

// Long plain runs are scanned eight bytes at a time; a byte that needs care must be
// found wherever it sits in such a run. A one-byte string is written byte by byte, so
// it gives the expected form.
TEST(JsonWrite, EveryByteIsEscapedAtEveryPlaceInALongRun) {
  for (int c = 0; c < 256; ++c) {
    const std::string alone = write_compact(std::string(1, static_cast<char>(c)));
    // Drops the surrounding quotes. For bytes from 0x80 up, the form is the replacement character,
    // since such a byte is invalid UTF-8 by itself, and it stays invalid between two letters a.
    const std::string form = alone.substr(1, alone.size() - 2);
    // Seventeen bytes make two full groups of eight and one left over, so the byte under test
    // visits every place in both groups as well as the tail.
    for (std::size_t at = 0; at < 17; ++at) {
      std::string in(17, 'a');
      in[at] = static_cast<char>(c);
      const std::string want =
          "\"" + std::string(at, 'a') + form + std::string(16 - at, 'a') + "\"";
      ASSERT_EQ(write_compact(in), want) << "byte " << c << " at " << at;
    }
  }
}

// A cut-off but so far valid sequence is replaced as one unit, so E2 82 gives a single
// replacement. Where the second byte can never follow the first, as in ED A0 80, the bytes are
// replaced one by one, which gives three.
TEST(JsonWrite, InvalidUtf8BecomesReplacementPerMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // truncated three-byte sequence
      {"\xE2\x82x", r + "x"},
      {"\xED\xA0\x80", r + r + r},  // encoded surrogate
      {"\xF0\x9F\x98", r},
      {"\xC0\xAF", r + r},                  // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\x80\x80", r + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(write_compact(c.in), "\"" + c.out + "\"");
  }
}

TEST(JsonWrite, FloatsAreShortestAtTheirWidth) {
  struct Case {
    std::string got;
    std::string want;
  };
  const std::vector<Case> cases = {
      {format_f32(0.85f), "0.85"},
      {format_f32(0.95f), "0.95"},
      {format_f32(0.2f), "0.2"},
      {format_f32(0.0f), "0.0"},
      {format_f32(-2.0f), "-2.0"},
      {format_f32(1e13f), "1e13"},
      {format_f32(1e12f), "1000000000000.0"},
      {format_f32(1e-6f), "0.000001"},
      {format_f32(1e-7f), "1e-7"},
      {format_f32(std::numeric_limits<float>::infinity()), "null"},
      {format_f64(100000.0), "100000.0"},
      {format_f64(0.2), "0.2"},
      {format_f64(123.456), "123.456"},
      {format_f64(1e20), "1e20"},
      {format_f64(1.5e-7), "1.5e-7"},
      {format_f64(1e15), "1000000000000000.0"},
      {format_f64(1e16), "1e16"},
      {format_f64(0.0001), "0.0001"},
      {format_f64(0.00001), "0.00001"},
      {format_f64(0.000001), "1e-6"},
      {format_f64(-0.0), "-0.0"},
      {format_f64(1.7976931348623157e308), "1.7976931348623157e308"},
      {format_f64(5e-324), "5e-324"},
      {format_f64(std::nan("")), "null"},
      {format_f64(-std::numeric_limits<double>::infinity()), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.got, c.want);
  }
  // An f32 is shortened as an f32, not as the double it widens to.
  JsonWriter w;
  w.begin_array();
  w.f32(0.2f);
  // Widening 0.2f gives the double nearest to the f32 and not to 0.2, so its shortest form needs
  // many more digits.
  w.f64(static_cast<double>(0.2f));
  w.end_array();
  EXPECT_EQ(w.text(), "[0.2,0.20000000298023224]");
}

TEST(JsonWrite, CompactAndPrettyLayouts) {
  const Topic topic{"Plan", {}};
  EXPECT_EQ(write_compact(topic), R"({"heading":"Plan","points":[]})");
  EXPECT_EQ(write_pretty(topic), "{\n  \"heading\": \"Plan\",\n  \"points\": []\n}");

  Sample s;
  s.id = 1;
  // Clearing note makes the expected text show null. The fields not set here, such as label and
  // small, are written with the defaults of Sample.
  s.note.reset();
  s.tags = {"a", "b"};
  // The later date goes in first, yet both layouts must list 2024-01-01 before it.
  s.daily["2024-01-02"] = {1, 2, 3};
  s.daily["2024-01-01"] = {4, 5, 6};
  EXPECT_EQ(write_compact(s),
            R"({"id":1,"note":null,"label":"none","small":7,"delta":-3,"pages":0,"sizes":[],)"
            R"("tags":["a","b"],"daily":{"2024-01-01":{"words":4,"count":5,"duration_ms":6},)"
            R"("2024-01-02":{"words":1,"count":2,"duration_ms":3}},"best":null,"flag":false})");
  EXPECT_EQ(write_pretty(s), R"({
  "id": 1,
  "note": null,
  "label": "none",
  "small": 7,
  "delta": -3,
  "pages": 0,
  "sizes": [],
  "tags": [
    "a",
    "b"
  ],
  "daily": {
    "2024-01-01": {
      "words": 4,
      "count": 5,
      "duration_ms": 6
    },
    "2024-01-02": {
      "words": 1,
      "count": 2,
      "duration_ms": 3
    }
  },
  "best": null,
  "flag": false
})");
  // What is written reads back as the same record.
  auto back = read_json<Sample>(write_pretty(s));
  // Stops here on failure, because the next line looks into the result.
  ASSERT_TRUE(back.ok()) << back.error_text();
  EXPECT_EQ(*back, s);
}

TEST(JsonWrite, TopLevelValuesAndHandBuiltPayloads) {
  EXPECT_EQ(write_compact(std::vector<DayStat>{{1, 2, 3}}),
            R"([{"words":1,"count":2,"duration_ms":3}])");
  EXPECT_EQ(write_pretty(std::vector<int>{}), "[]");
  EXPECT_EQ(write_compact(std::optional<std::string>()), "null");
  EXPECT_EQ(write_compact(std::int64_t{-42}), "-42");
  EXPECT_EQ(write_compact(UINT64_MAX), "18446744073709551615");

  // The writer places commas, line breaks and indents from the order of calls alone. Keys are
  // escaped like any string, and an empty object closes on the same line even in pretty layout.
  JsonWriter w(Layout::Pretty);
  w.begin_object();
  w.key("a\"");
  w.begin_array();
  w.u64(1);
  w.begin_object();
  w.end_object();
  w.null();
  w.end_array();
  w.key("b");
  w.boolean(true);
  w.end_object();
  EXPECT_EQ(w.text(), "{\n  \"a\\\"\": [\n    1,\n    {},\n    null\n  ],\n  \"b\": true\n}");
}

}  // namespace
}  // namespace quorbel::records

namespace quorbel::records {
namespace {

// The room grows many times over a document of some MiB; every byte written before a
// growth is still there after it, and a writer started from an old buffer's size writes
// the same text.
TEST(JsonWrite, ALargeDocumentSurvivesEveryGrowth) {
  std::vector<std::string> items;
  std::string want = "[";
  for (int i = 0; i < 200'000; ++i) {
    // Every thousandth item carries quotes, so escaping also happens while the buffer grows, not
    // just plain copying.
    items.push_back("item " + std::to_string(i) + (i % 1000 == 0 ? " \"quoted\"" : ""));
    if (i) want += ',';
    // The quoted items are spelled out with their backslashes instead of being taken from the
    // writer, which keeps the expected text independent of the code under test.
    want +=
        '"' + (i % 1000 == 0 ? "item " + std::to_string(i) + R"( \"quoted\")" : items.back()) + '"';
  }
  want += ']';
  const std::string text = write_compact(items);
  EXPECT_EQ(text, want);

  // The writer is handed a buffer that already holds the full text. Its old contents must not show
  // up in the output, or take would return the list twice.
  JsonWriter again(Layout::Compact, std::string(text));
  write_json(again, items);
  EXPECT_EQ(again.take(), want);
}

}  // namespace
}  // namespace quorbel::records
