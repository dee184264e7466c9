#include "web/update_signature.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace quorbel::web {
namespace {

namespace fs = std::filesystem;

std::string base64(const std::string& bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {k[n >> 18], k[(n >> 12) & 63], k[(n >> 6) & 63], k[n & 63]};
  }
  if (i + 1 == bytes.size()) {
    unsigned n = (unsigned char)bytes[i] << 16;
    out += {k[n >> 18], k[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {k[n >> 18], k[(n >> 12) & 63], k[(n >> 6) & 63], '='};
  }
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keys and signatures are made by the minisign tool itself, in a fresh folder.
class UpdateSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quorbel-sig-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    package_ = "release package bytes \x01\x02\x03";
    std::ofstream(dir_ / "update.zip", std::ios::binary) << package_;
    for (const char* name : {"a", "b"}) {
      ASSERT_EQ(run("minisign -G -W -p " + name_in(std::string(name) + ".pub") + " -s " +
                    name_in(std::string(name) + ".key")),
                0);
    }
    ASSERT_EQ(run("minisign -S -s " + name_in("a.key") + " -m " + name_in("update.zip") + " -x " +
                  name_in("hashed.sig") + " -t 'version 0.2.0'"),
              0);
    ASSERT_EQ(run("minisign -S -l -s " + name_in("a.key") + " -m " + name_in("update.zip") + " -x " +
                  name_in("legacy.sig")),
              0);
    ASSERT_EQ(run("minisign -S -s " + name_in("b.key") + " -m " + name_in("update.zip") + " -x " +
                  name_in("other.sig")),
              0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string name_in(const std::string& file) const { return "'" + (dir_ / file).string() + "'"; }
  int run(const std::string& cmd) const { return std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()); }
  std::string b64_of(const std::string& file) const { return base64(slurp(dir_ / file)); }

  fs::path dir_;
  std::string package_;
};

TEST_F(UpdateSignature, AcceptsOnlyASignatureOfTheseBytesByTheConfiguredKey) {
  std::string hashed = slurp(dir_ / "hashed.sig");
  std::string forged_comment = hashed;
  forged_comment.replace(forged_comment.find("version 0.2.0"), 13, "version 9.9.9");

  struct Case {
    std::string name;
    std::string data;
    std::string signature_b64;
    std::string pubkey_b64;
    std::string error;  // empty: verifies
  };
  const Case cases[] = {
      {"pre-hashed signature", package_, b64_of("hashed.sig"), b64_of("a.pub"), ""},
      {"legacy signature", package_, b64_of("legacy.sig"), b64_of("a.pub"), ""},
      {"changed package", package_ + "!", b64_of("hashed.sig"), b64_of("a.pub"), "signature does not verify"},
      {"changed legacy package", "x" + package_, b64_of("legacy.sig"), b64_of("a.pub"), "signature does not verify"},
      {"signed by another key", package_, b64_of("other.sig"), b64_of("a.pub"), "signature made by another key"},
      {"checked against another key", package_, b64_of("hashed.sig"), b64_of("b.pub"),
       "signature made by another key"},
      {"forged trusted comment", package_, base64(forged_comment), b64_of("a.pub"), "signature does not verify"},
      {"empty signature", package_, "", b64_of("a.pub"), "invalid signature"},
      {"signature not base64", package_, "@@@@", b64_of("a.pub"), "invalid signature"},
      {"signature file cut short", package_, base64(hashed.substr(0, hashed.size() / 2)), b64_of("a.pub"),
       "invalid signature"},
      {"no key", package_, b64_of("hashed.sig"), "", "invalid public key"},
      {"key of wrong size", package_, b64_of("hashed.sig"), base64("untrusted comment: x\nRWQAAAA=\n"),
       "invalid public key"},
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
  const Case cases[] = {{"", true, ""},         {"TQ==", true, "M"},   {"TWE=", true, "Ma"},
                        {"TWFu", true, "Man"},  {"TWF", false, ""},    {"TW=u", false, ""},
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
