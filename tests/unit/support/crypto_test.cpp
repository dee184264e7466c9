#include "support/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quorbel::crypto {
namespace {

std::string hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The FIPS 180-2 examples, and a long input that takes many blocks.
TEST(Crypto, Sha256GivesTheStandardsDigests) {
  struct Case {
    std::string input;
    std::string digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 16));
    EXPECT_EQ(hex(sha256(c.input)), c.digest);
  }
}

// Two draws of 64 bytes agree, or come out all zero, once in 2^512: either means the
// generator did not fill the buffer.
TEST(Crypto, RandomBytesFillTheWholeBufferAfreshEachTime) {
  std::vector<std::uint8_t> first(64, 0), second(64, 0);
  ASSERT_TRUE(random_bytes(first).ok());
  ASSERT_TRUE(random_bytes(second).ok());
  EXPECT_NE(first, second);
  EXPECT_FALSE(std::all_of(first.begin(), first.end(), [](std::uint8_t b) { return b == 0; }));
  // The last byte of a buffer whose size is no multiple of anything is filled too.
  std::vector<std::uint8_t> odd(1001, 0);
  bool last_changed = false;
  for (int draw = 0; draw < 8 && !last_changed; ++draw) {
    ASSERT_TRUE(random_bytes(odd).ok());
    last_changed = odd.back() != 0;
  }
  EXPECT_TRUE(last_changed);
  EXPECT_TRUE(random_bytes({}).ok());
}

}  // namespace
}  // namespace quorbel::crypto
