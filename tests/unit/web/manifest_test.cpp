/*
 * Pins the application's identity and updater settings, the ordering of version strings and the
 * look of the default window icon. The updater JSON is parsed again to check its endpoints and
 * key, and the manifest's own version is the reference for the comparisons. The icon is judged by
 * sampling pixels, not against a stored image.
 */
#include "web/manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/base64.h"
#include "web/semantic_version.h"
#include "web/window_icon.h"

namespace quorbel::web {
namespace {

TEST(Manifest, IdentityAndUpdaterConfiguration) {
  const Manifest m = build_manifest(packed_assets());
  EXPECT_EQ(m.product_name, "Quorbel");
  EXPECT_EQ(m.version, "0.1.93");
  EXPECT_EQ(m.identifier, "com.merlisk.app");
  EXPECT_EQ(m.package_name, "Quorbel");
  EXPECT_EQ(m.internal_name, "merlisk");
  EXPECT_EQ(m.bundle_icons.front(), "icons/32x32.png");
  // 32 by 32 pixels at 4 bytes each make 4096.
  EXPECT_EQ(m.default_window_icon.size(), 4096u);

  const auto updater = nlohmann::json::parse(m.updater_json());
  ASSERT_TRUE(updater.is_object());
  EXPECT_EQ(updater.size(), 2u);  // exactly endpoints and pubkey
  ASSERT_EQ(updater["endpoints"].size(), 2u);
  const std::string first = updater["endpoints"][0];
  const std::string second = updater["endpoints"][1];
  EXPECT_EQ(first.rfind("https://", 0), 0u);
  EXPECT_TRUE(first.ends_with("/updates/latest.json"));
  EXPECT_TRUE(second.ends_with("/quorbel-releases/releases/latest/download/latest.json"));

  // The key: 152 base64 characters of a two-line minisign key file.
  const std::string pubkey = updater["pubkey"];
  EXPECT_EQ(pubkey.size(), 152u);
  auto text = crypto::base64_decode(pubkey);
  ASSERT_TRUE(text.ok());
  auto nl = text->find('\n');
  ASSERT_NE(nl, std::string::npos);
  // Starts after the newline and stops one short of the end, which leaves out a final line break.
  // With the newline at 10 and 68 characters in all, it takes 68 - 10 - 2 = 56 from position 11,
  // and 56 unpadded base64 characters decode to 42 bytes.
  auto key = crypto::base64_decode(text->substr(nl + 1, text->size() - nl - 2));
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->size(), 42u);
  EXPECT_EQ(key->substr(0, 2), "Ed");
}

TEST(Manifest, VersionComparesAsSemanticVersion) {
  auto v = parse_semantic_version(build_manifest(packed_assets()).version);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->text(), "0.1.93");
  struct Case {
    std::string other;
    int order;  // sign of (other <=> 0.1.93)
  };
  // Parts compare as numbers, so 100 beats 93 although it would sort first as text. A pre-release
  // ranks below its release, anything after "+" does not count, and a leading "v" is accepted.
  const Case cases[] = {
      {"0.1.100", 1},        {"0.1.9", -1},       {"0.1.93", 0},  {"v0.1.93", 0},
      {"0.2.0", 1},          {"1.0.0", 1},        {"0.1.92", -1}, {"0.1.93-rc.1", -1},
      {"0.1.93+build.7", 0}, {"0.1.94-alpha", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other);
    auto o = parse_semantic_version(c.other);
    ASSERT_TRUE(o.ok());
    auto cmp = *o <=> *v;
    EXPECT_EQ(cmp < 0 ? -1 : (cmp > 0 ? 1 : 0), c.order);
  }
  for (const char* bad : {"", "0.1", "0.1.93.4", "01.1.93", "0.1.x", "0.1.93-", "0.1.93-a..b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_semantic_version(bad).ok());
  }
  auto a = *parse_semantic_version("1.0.0-alpha.2");
  auto b = *parse_semantic_version("1.0.0-alpha.10");
  auto c = *parse_semantic_version("1.0.0-alpha.beta");
  EXPECT_LT(a, b);  // numeric identifiers compare as numbers
  EXPECT_LT(b, c);  // numbers before text
}

TEST(WindowIcon, RoundedDarkSquareWithFourWhiteBars) {
  const auto& icon = default_window_icon();
  // Pixels are stored row by row, 4 bytes each, red first and alpha last: (16, 2) has its alpha at
  // (2 * 32 + 16) * 4 + 3 = 323.
  auto alpha = [&](int x, int y) { return icon[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
  auto red = [&](int x, int y) { return icon[static_cast<std::size_t>((y * 32 + x) * 4)]; };
  EXPECT_EQ(alpha(0, 0), 0);  // corners are transparent
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 2), 255);  // the square is opaque
  EXPECT_LT(red(16, 2), 0x30);   // and near-black
  // Bar tops along the base line 25: shortest, tallest, medium, nearly tallest.
  int heights[4] = {};
  const int lefts[4] = {7, 12, 17, 22};
  for (int b = 0; b < 4; ++b) {
    // Counts upwards from row 24 while red is at its full value, which gives the bar's height.
    // Testing y >= 0 first keeps the index valid.
    for (int y = 24; y >= 0 && red(lefts[b], y) == 0xFF; --y) ++heights[b];
  }
  EXPECT_LT(heights[0], heights[2]);
  EXPECT_LT(heights[2], heights[3]);
  EXPECT_LT(heights[3], heights[1]);
}

}  // namespace
}  // namespace quorbel::web
