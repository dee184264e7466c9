#include "support/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorbel::crypto {
namespace {

TEST(Base64, DecodesPaddingAndRefusesOtherText) {
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  };
  const Case cases[] = {{"", true, ""},        {"TQ==", true, "M"},     {"TWE=", true, "Ma"},
                        {"TWFu", true, "Man"}, {"TWF", false, ""},      {"TW=u", false, ""},
                        {"T===", false, ""},   {"TQ==TWFu", false, ""}, {"TW u", false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = base64_decode(c.in);
    EXPECT_EQ(r.ok(), c.ok);
    if (c.ok && r.ok()) {
      EXPECT_EQ(*r, c.out);
    }
  }
}

// What a lenient decoder reads anyway: white space at either end, "=" inside a group,
// padding after a full group, the URL-safe alphabet.
TEST(Base64, DecoderRefusesWhatALenientOneLetsThrough) {
  const std::string cases[] = {" TWFu", "TWFu\n",   "TWFu ", "TWFu\r\n", "T=Q=", "TQ=A",
                               "====",  "TWFu====", "-w==",  "__8=",     "TW\tu"};
  for (const std::string& in : cases) {
    SCOPED_TRACE(in);
    auto r = base64_decode(in);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), "invalid base64");
  }
}

// The URL-safe form is the standard one with "+" and "/" as "-" and "_" and its padding
// left off, so each reads back through the standard decoder: every byte value, at each
// length a last group can have.
TEST(Base64, UrlFormReadsBackAsTheStandardForm) {
  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(255 - i);
  for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 5u, 254u, 255u, 256u}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> bytes(all.begin(), all.begin() + size);
    const std::string url = base64url_nopad(bytes);
    EXPECT_EQ(url.find_first_of("+/="), std::string::npos);
    std::string standard = url;
    for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
    standard.append((4 - standard.size() % 4) % 4, '=');
    auto back = base64_decode(standard);
    ASSERT_TRUE(back.ok()) << standard;
    EXPECT_EQ(*back, std::string(bytes.begin(), bytes.end()));
  }
}

}  // namespace
}  // namespace quorbel::crypto
