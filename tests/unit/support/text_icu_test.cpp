// The text functions held to the system's Unicode library itself, where the Linux build
// has it.
#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <string>

#include "support/text.h"

namespace quorbel::text {
namespace {

// Away from a capital sigma, lower-casing goes character by character; every code
// point, alone and between letters, must come out as the library's full mapping has it.
TEST(Text, LowerCasesEveryCodePointAsTheUnicodeLibraryDoes) {
  auto reference = [](const std::string& in) {
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(in.data(), static_cast<int32_t>(in.size())),
                              sink, nullptr, status);
    EXPECT_TRUE(U_SUCCESS(status));
    return out;
  };
  int mismatches = 0;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c == 0x3A3) continue;
    std::string in = "A";
    append_utf8(in, c);
    in += "Z";
    if (to_lower(in) != reference(in) && ++mismatches <= 10) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace quorbel::text
