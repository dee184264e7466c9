/*
 * Runs ed25519_verify and blake2b512 over tables of known inputs and compares each outcome with
 * the expected one. Both work on raw bytes, which the vectors header decodes from hex. The two
 * tables meet in the package: its BLAKE2b digest, checked by the second test, is the very message
 * whose signature the first test verifies, as in a pre-hashed signature.
 */
#include "support/ed25519.h"

#include <gtest/gtest.h>

#include <string>

#include "ed25519_vectors.h"

namespace quorbel::crypto {
namespace {

using namespace vectors;

// Works on its own copy, so the shared vector stays intact. An Ed25519 signature is 32 bytes of R
// followed by 32 bytes of S, so index 3 damages R and index 40 damages S.
std::string flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

// blake2b512 may yield no digest; the four bytes "none" cannot equal a 64-byte digest, so that
// failure shows up as a plain mismatch.
std::string digest_bytes(std::string_view input) {
  const auto digest = blake2b512(input);
  return digest ? std::string(digest->begin(), digest->end()) : std::string("none");
}

TEST(Ed25519, VerifiesOnlyTheSignatureOfTheseBytesByThisKey) {
  struct Case {
    std::string name;
    std::string key;
    std::string message;
    std::string signature;
    bool valid;
  };
  // Lengths are exact: 63 or 65 signature bytes and 31 key bytes give false.
  const Case cases[] = {
      {"empty message", kKey1, "", kEmptyMessageSignature, true},
      {"one byte", kKey2, "\x72", kOneByteSignature, true},
      {"package digest", kKey2, kPackageDigest, kDigestSignature, true},
      {"trusted comment", kKey2, kDigestSignature + kTrustedComment, kCommentSignature, true},
      {"another key", kKey1, "\x72", kOneByteSignature, false},
      {"another message", kKey2, "\x73", kOneByteSignature, false},
      {"edited comment", kKey2, kDigestSignature + "quorbel 9.9.9 windows-x86_64",
       kCommentSignature, false},
      {"flipped bit in R", kKey2, kPackageDigest, flipped(kDigestSignature, 3), false},
      {"flipped bit in S", kKey2, kPackageDigest, flipped(kDigestSignature, 40), false},
      {"signature cut short", kKey2, "\x72", kOneByteSignature.substr(0, 63), false},
      {"signature too long", kKey2, "\x72", kOneByteSignature + "x", false},
      {"key cut short", kKey2.substr(0, 31), "\x72", kOneByteSignature, false},
      {"no key", "", "\x72", kOneByteSignature, false},
      // A long message with a signature of something else: refused, and the process lives.
      {"long message, wrong signature", kKey2, long_message(), kOneByteSignature, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ed25519_verify(c.key, c.message, c.signature), c.valid);
  }
}

// RFC 7693's example, the empty input, and one input of many blocks.
TEST(Blake2b512, GivesTheStandardDigests) {
  struct Case {
    std::string name;
    std::string input;
    std::string digest;
  };
  const Case cases[] = {
      {"abc", "abc",
       from_hex("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792d"
                "c252d5de4533cc9518d38aa8dbf1925ab92386edd4009923")},
      {"empty", "",
       from_hex("786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee5853"
                "13896444934eb04b903a685b1448b755d56f701afe9be2ce")},
      {"package", kPackage, kPackageDigest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(digest_bytes(c.input), c.digest);
  }
}

}  // namespace
}  // namespace quorbel::crypto
