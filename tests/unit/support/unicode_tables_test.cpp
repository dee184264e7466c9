// The Windows build's Unicode tables (src/support/windows/unicode_properties.cpp, made
// from the Unicode Character Database) held to ICU for every code point, here where ICU
// is. This binary links the tables in place of support's ICU functions, so the text
// functions it calls run on the tables.
#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <string>

#include "support/text.h"
#include "support/unicode_properties.h"

namespace quorbel::text {
namespace {

std::string icu_lower(const std::string& in) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(in.data(), static_cast<int32_t>(in.size())),
                            sink, nullptr, status);
  return U_SUCCESS(status) ? out : "<ICU failed>";
}

std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

template <class F>
void for_every_code_point(F&& check) {
  int mismatches = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (!check(c) && ++mismatches <= 10)
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(UnicodeTables, PropertiesAreIcusForEveryCodePoint) {
  for_every_code_point([](char32_t c) {
    const auto u = static_cast<UChar32>(c);
    const bool numeric = (U_GET_GC_MASK(u) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
    return unicode::alphabetic(c) == static_cast<bool>(u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) &&
           unicode::numeric(c) == numeric &&
           unicode::white_space(c) == static_cast<bool>(u_isUWhiteSpace(u));
  });
}

TEST(UnicodeTables, LowerCasingIsIcusForEveryCodePoint) {
  for_every_code_point([](char32_t c) {
    const std::string between = "A" + utf8(c) + "Z";
    return to_lower(between) == icu_lower(between);
  });
}

// Each code point before and after a capital sigma, as the neighbour that makes it final
// or not: its being cased or case-ignorable must be ICU's.
TEST(UnicodeTables, TheFinalSigmaRuleIsIcusForEveryNeighbour) {
  for_every_code_point([](char32_t c) {
    const std::string cp = utf8(c);
    for (const std::string& text :
         {cp + "\xCE\xA3", "A" + cp + "\xCE\xA3", "A\xCE\xA3" + cp, "A\xCE\xA3" + cp + "b"}) {
      if (to_lower(text) != icu_lower(text)) return false;
    }
    return true;
  });
}

}  // namespace
}  // namespace quorbel::text
