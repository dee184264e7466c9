#include "support/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorbel::text {
namespace {

TEST(Text, LowerCasesFullyWithTheRootLocale) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"Hello WORLD 42!", "hello world 42!"},
      {"Naïve CAFÉ 2024!", "naïve café 2024!"},
      {"ÀÉÎÕÜ", "àéîõü"},
      // Full mapping: one character becomes two, so the byte length grows.
      {"İstanbul", "i\xCC\x87stanbul"},
      // Language-neutral: no Turkish dotless i for a plain I.
      {"DIŞ", "diş"},
      // The final sigma depends on its neighbours, ASCII letters included.
      {"ΟΔΟΣ", "οδος"},
      {"ΣΑΣ ΑΣ", "σας ας"},
      {"aΣ", "aς"},
      {"ẞ", "ß"},
      {"ПРИВЕТ Мир", "привет мир"},
      {"Ⅻ", "ⅻ"},
      {"😀 Ok", "😀 ok"},
      // Bytes that are not UTF-8 survive untouched around the lowered letters.
      {"A\xFF"
       "B",
       "a\xFF"
       "b"},
      {"É\xC3", "é\xC3"},
      {"Σ\xFF", "σ\xFF"},
      {"İΣ", "i\xCC\x87ς"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(to_lower(c.input), c.expected);
  }
}

TEST(Text, ClassifiesCharactersByUnicodeProperties) {
  struct Case {
    char32_t c;
    bool alphabetic;
    bool numeric;
    bool white_space;
  };
  const Case cases[] = {
      {U'a', true, false, false},
      {U'Z', true, false, false},
      {U'5', false, true, false},
      {U' ', false, false, true},
      {U'\t', false, false, true},
      {U'\n', false, false, true},
      {U'\v', false, false, true},
      {U'_', false, false, false},
      {U'\'', false, false, false},
      {U'-', false, false, false},
      {U'é', true, false, false},
      {U'ß', true, false, false},
      {U'ж', true, false, false},
      {U'一', true, false, false},       // an ideograph is a letter (Lo), not a number
      {U'\u0663', false, true, false},   // Arabic-Indic digit three (Nd)
      {U'\u216B', true, true, false},    // Roman numeral twelve (Nl, also Alphabetic)
      {U'½', false, true, false},        // No
      {U'²', false, true, false},        // No
      {U'\u0085', false, false, true},   // next line
      {U'\u00A0', false, false, true},   // no-break space
      {U'\u2003', false, false, true},   // em space
      {U'\u3000', false, false, true},   // ideographic space
      {U'\u200B', false, false, false},  // zero width space is not White_Space
      {U'\uFEFF', false, false, false},
      {U'\U0001F600', false, false, false},
      {char32_t{0x110000}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic);
    EXPECT_EQ(is_numeric(c.c), c.numeric);
    EXPECT_EQ(is_white_space(c.c), c.white_space);
  }
}

struct Decoded {
  char32_t value;
  std::size_t offset;
  std::size_t length;
  bool operator==(const Decoded&) const = default;
};

std::vector<Decoded> decode_all(std::string_view s) {
  std::vector<Decoded> out;
  for (const CodePoint& cp : CodePoints(s)) out.push_back({cp.value, cp.offset, cp.length});
  return out;
}

TEST(Text, IteratesCodePointsWithTheirOffsets) {
  struct Case {
    std::string input;
    std::vector<Decoded> expected;
  };
  const Case cases[] = {
      {"", {}},
      {"aé€😀", {{U'a', 0, 1}, {U'é', 1, 2}, {U'€', 3, 3}, {U'\U0001F600', 6, 4}}},
      // Each maximal subpart of an ill-formed sequence is one U+FFFD: a truncated
      // four-byte form (3 bytes), a truncated three-byte form (2), a lone lead byte, a
      // stray continuation byte, two stray continuation bytes.
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       {{U'a', 0, 1},
        {kReplacement, 1, 3},
        {kReplacement, 4, 2},
        {kReplacement, 6, 1},
        {U'b', 7, 1},
        {kReplacement, 8, 1},
        {U'c', 9, 1},
        {kReplacement, 10, 1},
        {kReplacement, 11, 1},
        {U'd', 12, 1}}},
      // Overlong, surrogate and above-U+10FFFF forms stop at the lead byte.
      {"\xE0\x80\xAF", {{kReplacement, 0, 1}, {kReplacement, 1, 1}, {kReplacement, 2, 1}}},
      {"\xED\xA0\x80", {{kReplacement, 0, 1}, {kReplacement, 1, 1}, {kReplacement, 2, 1}}},
      {"\xF4\x90\x80\x80",
       {{kReplacement, 0, 1}, {kReplacement, 1, 1}, {kReplacement, 2, 1}, {kReplacement, 3, 1}}},
      {"\xF0\x9F\x98", {{kReplacement, 0, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(decode_all(c.input), c.expected);
  }
}

TEST(Text, ValidatesAndRepairsUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string input;
    bool valid;
    std::string repaired;
  };
  const Case cases[] = {
      {"", true, ""},
      {"plain ascii text that is longer than eight bytes", true,
       "plain ascii text that is longer than eight bytes"},
      {"naïve € 😀", true, "naïve € 😀"},
      {fffd, true, fffd},  // a real replacement character is well-formed
      {"\xC0\xAF", false, fffd + fffd},
      {"\xC1\xBF", false, fffd + fffd},
      {"\xE0\x80\x80", false, fffd + fffd + fffd},
      {"\xED\xA0\x80", false, fffd + fffd + fffd},
      {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
      {"\xF5\x80", false, fffd + fffd},
      {"\xFF\xFE", false, fffd + fffd},
      {"abc\xE2\x82", false, "abc" + fffd},
      {"\xF0\x9F\x98x", false, fffd + "x"},
      {"12345678\x80", false, "12345678" + fffd},
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b",
       false, "a" + fffd + fffd + fffd + "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(is_valid_utf8(c.input), c.valid);
    EXPECT_EQ(repair_utf8(c.input), c.repaired);
    EXPECT_TRUE(is_valid_utf8(repair_utf8(c.input)));
  }
}

TEST(Text, SequenceLengthTellsAWellFormedCharacterFromItsReplacement) {
  struct Case {
    std::string input;
    std::size_t length;   // 0: ill-formed
    std::size_t invalid;  // the maximal subpart, when ill-formed
  };
  const Case cases[] = {
      {"a", 1, 0},
      {"\xC3\xA9x", 2, 0},
      {"\xEF\xBF\xBD", 3, 0},  // an encoded U+FFFD is a character, not a replacement
      {"\xF0\x9F\x98\x80", 4, 0},
      {"\xF0\x9F\x98", 0, 3},
      {"\xF0\x9F\x98x", 0, 3},
      {"\xE2\x82", 0, 2},
      {"\xED\xA0\x80", 0, 1},
      {"\xC0\xAF", 0, 1},
      {"\x80", 0, 1},
      {"\xFF", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::size_t invalid = 0;
    EXPECT_EQ(utf8_sequence_length(c.input, &invalid), c.length);
    EXPECT_EQ(invalid, c.invalid);
  }
}

TEST(Text, CountsCharactersNotBytes) {
  struct Case {
    std::string input;
    std::size_t count;
  };
  const Case cases[] = {
      {"", 0}, {"word", 4}, {"naïve", 5}, {"😀a", 2}, {"\xFF\xFE", 2}, {"\xF0\x9F\x98", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(code_point_count(c.input), c.count);
  }
}

TEST(Text, CutsOnlyAtCharacterBoundaries) {
  // "aé€😀": a at 0, é at 1-2, € at 3-5, 😀 at 6-9.
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  struct Case {
    std::size_t offset, before, after;
  };
  const Case cases[] = {{0, 0, 0},  {1, 1, 1},  {2, 1, 3},    {4, 3, 6},   {5, 3, 6},
                        {7, 6, 10}, {9, 6, 10}, {10, 10, 10}, {99, 10, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(boundary_at_or_before(s, c.offset), c.before);
    EXPECT_EQ(boundary_at_or_after(s, c.offset), c.after);
  }
  EXPECT_EQ(first_code_points(s, 2), "a\xC3\xA9");
  EXPECT_EQ(first_code_points(s, 9), s);
}

TEST(Text, DropsOnlyACharacterCutShortAtTheEnd) {
  struct Case {
    std::string input, kept;
  };
  const Case cases[] = {
      {"", ""},
      {"ab", "ab"},
      {"a\xE2\x82\xAC", "a\xE2\x82\xAC"},  // whole
      {"a\xE2\x82", "a"},                  // cut after two of three bytes
      {"a\xF0\x9F\x98", "a"},              // cut after three of four
      {"a\xC3", "a"},                      // cut after the lead byte
      {"a\xC0", "a\xC0"},                  // a byte that starts nothing stays
      {"a\xE2\x28", "a\xE2\x28"},          // ill-formed, not cut: stays
      {"a\x80\x80\x80", "a\x80\x80\x80"},  // stray continuation bytes stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(without_cut_tail(c.input), c.kept);
  }
}

TEST(Text, CountsWordsAsRunsOutsideWhiteSpace) {
  struct Case {
    std::string input;
    std::size_t words;
  };
  const Case cases[] = {{"", 0},
                        {"  \t\n", 0},
                        {"one", 1},
                        {" two  words ", 2},
                        {"no\u00A0break", 2},
                        {"ideo\u3000graphic space", 3},
                        {"naïve café", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(word_count(c.input), c.words);
  }
}

TEST(Text, TrimsUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  hello  ", "hello"},
      {"\t\r\n hello\n", "hello"},
      {"inner  space kept", "inner  space kept"},
      {"\u00A0\u3000x y\u2003\u0085", "x y"},
      {"é ", "é"},
      {" \u200Bx\u200B ", "\u200Bx\u200B"},  // zero width space is not white space
      // Ill-formed bytes at the end are not white space, even if they begin like it.
      {" x\xC2", "x\xC2"},
      {"x \xE3\x80", "x \xE3\x80"},
      {"\x80 x", "\x80 x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(trim(c.input), c.expected);
  }
}

TEST(Text, ConvertsToUtf16WithSurrogatePairs) {
  EXPECT_EQ(to_utf16("a😀é"), u"a\U0001F600é");
  EXPECT_EQ(to_utf16(""), u"");
  EXPECT_EQ(to_utf16("x\xFFy"), u"x\uFFFDy");
}

}  // namespace
}  // namespace quorbel::text
