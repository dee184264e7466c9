/*
 * Tests the signature verifier and the public key form check against files that the minisign tool
 * makes during the run. Both tests start from genuine output, derive damaged or mismatched
 * variants and run them through a table. An empty error or refusal in a row means success;
 * otherwise the exact text is compared, so a row also fails when its input is refused for the
 * wrong reason.
 */
#include "web/update_signature.h"

#include <gtest/gtest.h>

#include "minisign_keys.h"
#include "support/base64.h"
#include "web/manifest.h"

namespace quorbel::web {
namespace {

using testing::base64;

TEST(UpdateSignature, AcceptsOnlyASignatureOfTheseBytesByTheConfiguredKey) {
  testing::MinisignKeys keys;
  ASSERT_TRUE(keys.make_key("a"));
  ASSERT_TRUE(keys.make_key("b"));
  const std::string package = "release package bytes \x01\x02\x03";
  // The comments differ on purpose: this signature carries its own, the legacy one takes the
  // helper's default, and the verifier has to return the matching one.
  const std::string hashed = keys.sign_b64("a", package, false, "version 0.2.0");
  const std::string legacy = keys.sign_b64("a", package, true);
  const std::string other = keys.sign_b64("b", package);
  // sign_b64 gives "" on failure, which would otherwise turn up later as a misleading "invalid
  // signature".
  ASSERT_FALSE(hashed.empty() || legacy.empty() || other.empty());
  std::string hashed_file = *crypto::base64_decode(hashed);
  std::string forged_comment = hashed_file;
  // Both texts are 13 characters long, so just the comment changes. The signature over the package
  // stays good, and the refusal has to come from the one that covers the comment.
  forged_comment.replace(forged_comment.find("version 0.2.0"), 13, "version 9.9.9");

  struct Case {
    std::string name;
    std::string data;
    std::string signature_b64;
    std::string pubkey_b64;
    std::string error;  // empty: verifies, giving `comment`
    std::string comment;
  };
  // The key is matched before the bytes are verified: a stranger's signature is reported as made
  // by another key, while changed bytes under the right key do not verify. In the wrong-size row,
  // "RWQAAAA=" decodes to 5 bytes, where a minisign key line holds 42.
  const Case cases[] = {
      {"pre-hashed signature", package, hashed, keys.pubkey_b64("a"), "", "version 0.2.0"},
      {"legacy signature", package, legacy, keys.pubkey_b64("a"), "", "quorbel release"},
      {"changed package", package + "!", hashed, keys.pubkey_b64("a"), "signature does not verify"},
      {"changed legacy package", "x" + package, legacy, keys.pubkey_b64("a"),
       "signature does not verify"},
      {"signed by another key", package, other, keys.pubkey_b64("a"),
       "signature made by another key"},
      {"checked against another key", package, hashed, keys.pubkey_b64("b"),
       "signature made by another key"},
      {"forged trusted comment", package, base64(forged_comment), keys.pubkey_b64("a"),
       "signature does not verify"},
      {"empty signature", package, "", keys.pubkey_b64("a"), "invalid signature"},
      {"signature not base64", package, "@@@@", keys.pubkey_b64("a"), "invalid signature"},
      {"signature file cut short", package, base64(hashed_file.substr(0, hashed_file.size() / 2)),
       keys.pubkey_b64("a"), "invalid signature"},
      {"no key", package, hashed, "", "invalid public key"},
      {"key of wrong size", package, hashed, base64("untrusted comment: x\nRWQAAAA=\n"),
       "invalid public key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = verify_update_signature(c.data, c.signature_b64, c.pubkey_b64);
    if (c.error.empty()) {
      ASSERT_TRUE(s.ok()) << s.error_text();
      // On success the result carries the trusted comment.
      EXPECT_EQ(*s, c.comment);
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error_text(), c.error);
    }
  }
}

// A key file's base64 from its two lines, each given without its line feed.
std::string key_file_b64(const std::string& comment, const std::string& key_bytes) {
  // Base64 is applied twice: to the raw key for its line, then to the whole file.
  return base64(comment + "\n" + base64(key_bytes) + "\n");
}

TEST(UpdateKeyForm, AcceptsMinisignPublicKeysOnly) {
  testing::MinisignKeys keys;
  ASSERT_TRUE(keys.make_key("a"));
  const std::string comment = "untrusted comment: minisign public key 0123456789ABCDEF";
  // Two algorithm letters, an 8-byte key id and a 32-byte key make 42 bytes, or 56 base64
  // characters without padding.
  const std::string key = "Ed" + std::string(8, '\x11') + std::string(32, '\x22');
  const std::string made = keys.pubkey_b64("a");
  struct Case {
    std::string name;
    std::string pubkey_b64;
    std::string refusal;  // empty: accepted
  };
  const std::string lines = "two lines, each ended by a line feed, expected";
  const std::string key_line = "no Ed25519 key line";
  // Several spoiled rows keep the usual length, so that length alone cannot give them away. A
  // normal file has a comment of 55, a line feed, a key line of 56 and a line feed: 113 bytes, or
  // 152 characters. The row without a final line feed adds an "x" to stay at 113, and the
  // carriage-return row drops a digit to reach 114, which also encodes to 152.
  const Case cases[] = {
      {"the built-in key", std::string(kUpdaterPublicKey), ""},
      {"a key minisign made", made, ""},
      {"a key of the form", key_file_b64(comment, key), ""},
      // minisign drops the leading zeros of the key id: one in 256 keys has a file of 148
      // base64 characters, not 152.
      {"a key id with leading zeros",
       key_file_b64("untrusted comment: minisign public key 23456789ABCDEF", key), ""},
      {"empty", "", lines},
      {"one character short", made.substr(0, 151), "not base64"},
      {"one character more", made + "A", "not base64"},
      {"longer than a key file", key_file_b64(comment + std::string(800, 'x'), key),
       "longer than a key file"},
      {"the key line alone", base64(base64(key) + "\n"), lines},
      {"152 characters, not base64", std::string(151, 'A') + "*", "not base64"},
      {"no final line feed", base64(comment + "x\n" + base64(key)), lines},
      {"three lines",
       base64("untrusted comment:\nminisign public key 0123456789ABCDEF\n" + base64(key) + "\n"),
       lines},
      {"no comment", key_file_b64("Untrusted comment: minisign public key 0123456789ABCDEF", key),
       "no comment line"},
      {"carriage returns",
       base64("untrusted comment: minisign public key 0123456789ABCDE\r\n" + base64(key) + "\r\n"),
       key_line},
      {"another algorithm", key_file_b64(comment, "ED" + key.substr(2)), key_line},
      {"key line not base64", base64(comment + "\n" + std::string(55, 'R') + "*\n"), key_line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = check_update_public_key(c.pubkey_b64);
    if (c.refusal.empty()) {
      EXPECT_TRUE(s.ok()) << s.error_text();
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error_text(), "not a minisign public key: " + c.refusal);
    }
  }
}

}  // namespace
}  // namespace quorbel::web
