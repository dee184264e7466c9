#include "support/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace quorbel::net {
namespace {

TEST(PercentEncoding, EncoderKeepsUnreservedBytesAndEscapesTheRestInUpperCase) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {{"aZ09-._~", "aZ09-._~"},
                        {"a b+/?&=%", "a%20b%2B%2F%3F%26%3D%25"},
                        {"\u00E9", "%C3%A9"},
                        {"\u20AC", "%E2%82%AC"},
                        {"", ""},
                        {std::string("\0\x7F\xFF", 3), "%00%7F%FF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_encode(c.in), c.out);
  }
}

TEST(PercentEncoding, DecoderTakesOnlyWholeEscapesAndReadsPlusAsAsked) {
  struct Case {
    std::string in;
    std::string kept;   // PlusSign::Kept, a path
    std::string blank;  // PlusSign::Blank, a query
  };
  const Case cases[] = {
      {"", "", ""},
      {"a%2Eb", "a.b", "a.b"},
      {"%c3%A9", "\u00E9", "\u00E9"},  // either case of hex digits
      {"%00", std::string(1, '\0'), std::string(1, '\0')},
      {"a+b%2B", "a+b+", "a b+"},  // an escaped "+" is never a blank
      {"%", "%", "%"},             // escapes cut short or not hexadecimal stay
      {"%4", "%4", "%4"},
      {"%4g%G4", "%4g%G4", "%4g%G4"},
      {"%%41", "%A", "%A"},
      {"%2541", "%41", "%41"},  // decoded once only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_decode(c.in), c.kept);
    EXPECT_EQ(percent_decode(c.in, PlusSign::Blank), c.blank);
  }
}

TEST(PercentEncoding, EveryByteReadsBackAsItWasWritten) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(percent_decode(percent_encode(all)), all);
  EXPECT_EQ(percent_decode(percent_encode(all), PlusSign::Blank), all);
}

}  // namespace
}  // namespace quorbel::net
