#include "web/update_signature.h"

#include <gtest/gtest.h>

#include "minisign_keys.h"

namespace quorbel::web {
namespace {

using testing::base64;

TEST(UpdateSignature, AcceptsOnlyASignatureOfTheseBytesByTheConfiguredKey) {
  testing::MinisignKeys keys;
  ASSERT_TRUE(keys.make_key("a"));
  ASSERT_TRUE(keys.make_key("b"));
  const std::string package = "release package bytes \x01\x02\x03";
  const std::string hashed = keys.sign_b64("a", package, false, "version 0.2.0");
  const std::string legacy = keys.sign_b64("a", package, true);
  const std::string other = keys.sign_b64("b", package);
  ASSERT_FALSE(hashed.empty() || legacy.empty() || other.empty());
  std::string hashed_file = *base64_decode(hashed);
  std::string forged_comment = hashed_file;
  forged_comment.replace(forged_comment.find("version 0.2.0"), 13, "version 9.9.9");

  struct Case {
    std::string name;
    std::string data;
    std::string signature_b64;
    std::string pubkey_b64;
    std::string error;  // empty: verifies
  };
  const Case cases[] = {
      {"pre-hashed signature", package, hashed, keys.pubkey_b64("a"), ""},
      {"legacy signature", package, legacy, keys.pubkey_b64("a"), ""},
      {"changed package", package + "!", hashed, keys.pubkey_b64("a"), "signature does not verify"},
      {"changed legacy package", "x" + package, legacy, keys.pubkey_b64("a"), "signature does not verify"},
      {"signed by another key", package, other, keys.pubkey_b64("a"), "signature made by another key"},
      {"checked against another key", package, hashed, keys.pubkey_b64("b"), "signature made by another key"},
      {"forged trusted comment", package, base64(forged_comment), keys.pubkey_b64("a"), "signature does not verify"},
      {"empty signature", package, "", keys.pubkey_b64("a"), "invalid signature"},
      {"signature not base64", package, "@@@@", keys.pubkey_b64("a"), "invalid signature"},
      {"signature file cut short", package, base64(hashed_file.substr(0, hashed_file.size() / 2)),
       keys.pubkey_b64("a"), "invalid signature"},
      {"no key", package, hashed, "", "invalid public key"},
      {"key of wrong size", package, hashed, base64("untrusted comment: x\nRWQAAAA=\n"), "invalid public key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = verify_update_signature(c.data, c.signature_b64, c.pubkey_b64);
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << s.error_text();
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error_text(), c.error);
    }
  }
}

TEST(Base64, DecodesPaddingAndRefusesOtherText) {
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  };
  const Case cases[] = {{"", true, ""},         {"TQ==", true, "M"},     {"TWE=", true, "Ma"},
                        {"TWFu", true, "Man"},  {"TWF", false, ""},      {"TW=u", false, ""},
                        {"T===", false, ""},    {"TQ==TWFu", false, ""}, {"TW u", false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = base64_decode(c.in);
    EXPECT_EQ(r.ok(), c.ok);
    if (c.ok && r.ok()) {
      EXPECT_EQ(*r, c.out);
    }
  }
}

}  // namespace
}  // namespace quorbel::web
