/*
 * Compares the packed asset table with the built files on disk and checks the lookups, MIME types
 * and page responses that go with it. Entries hold compressed bytes and a plain size; the table
 * hands back unpacked bytes, either for an exact key or through a lookup that normalises the
 * request path and then tries fallbacks. Some tests build small tables by hand to reach cases the
 * real one does not offer, such as a missing index page or damaged data.
 */
#include "web/asset_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "web/mime_type.h"
#include "web/page_response.h"

namespace quorbel::web {
namespace {

namespace fs = std::filesystem;

std::string read_dist(const std::string& key) {
  // Keys start with "/", and joining an absolute path would discard the dist folder, so the slash
  // is cut first. Binary mode keeps line endings as they are, because the comparison is byte for
  // byte.
  std::ifstream in(fs::path(QUORBEL_DIST_DIR) / key.substr(1), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AssetTable, HoldsExactlyTheFixedKeysAndEveryEntryEqualsItsDistFile) {
  const std::set<std::string> expected{"/history.html",
                                       "/assets/history-CqVzM4QY.js",
                                       "/assets/history-CnrFIHjv.css",
                                       "/indicator.html",
                                       "/assets/indicator-C4CSPzA9.js",
                                       "/assets/indicator-CsJ2r-Je.css",
                                       "/assets/api-D-b0LuL8.js",
                                       "/assets/core-MhAYKPMh.js",
                                       "/index.html",
                                       "/assets/main-DkhtXBm1.js",
                                       "/assets/main-B-JtoQk5.css"};
  AssetTable table(packed_assets());
  auto keys = table.keys();
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), expected);
  // The set hides duplicates; equal counts show that no key is listed twice.
  EXPECT_EQ(keys.size(), expected.size());

  std::size_t compressed = 0, plain = 0;
  for (const auto& entry : packed_assets()) {
    SCOPED_TRACE(std::string(entry.key));
    auto bytes = table.bytes_of(entry.key);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, read_dist(std::string(entry.key)));
    // A dist file that cannot be opened reads as "", so this keeps an empty asset from matching a
    // missing file.
    EXPECT_FALSE(bytes->empty());
    compressed += entry.compressed.size();
    plain += entry.size;
  }
  EXPECT_LT(compressed, plain);  // stored compressed
}

TEST(AssetTable, LookupFollowsTheFallbackOrder) {
  struct Case {
    std::string request;
    std::string key;
  };
  // Unknown paths end at "/index.html", even under "/assets", so every request here finds an
  // asset. For "/history//", dropping one slash leaves "/history/", which matches no key, and
  // adding ".html" to it does not help.
  const Case cases[] = {
      {"/history.html", "/history.html"},
      {"/history", "/history.html"},             // ".html" fallback
      {"/history/", "/history.html"},            // one trailing slash dropped
      {"history.html", "/history.html"},         // a leading "/" is added
      {"/indicator%2Ehtml", "/indicator.html"},  // percent escapes decoded
      {"/assets/core-MhAYKPMh.js", "/assets/core-MhAYKPMh.js"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/nope", "/index.html"},
      {"/assets/nope.js", "/index.html"},
      {"/history.html/", "/history.html"},
      {"/history//", "/index.html"},  // only one slash is dropped
  };
  AssetTable table(packed_assets());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto asset = table.lookup(c.request);
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->key, c.key);
    EXPECT_EQ(asset->bytes, read_dist(c.key));
  }
}

// A table without "/index.html" answers an unmatched path as not found, and the
// "/index.html" of a folder is the second fallback.
TEST(AssetTable, FolderIndexFallbackAndNotFoundWithoutTemplatePage) {
  // Entries borrowed from the real table, under other keys.
  const auto real = packed_assets();
  auto entry_of = [&](std::string_view key) {
    for (const auto& e : real) {
      if (e.key == key) return e;
    }
    return PackedAsset{};
  };
  const PackedAsset page = entry_of("/history.html");
  const PackedAsset entries[] = {{"/docs/index.html", page.compressed, page.size}};
  AssetTable table(entries);
  auto found = table.lookup("/docs");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->key, "/docs/index.html");
  EXPECT_FALSE(table.lookup("/elsewhere").has_value());
  EXPECT_FALSE(table.lookup("/").has_value());
}

TEST(AssetTable, CorruptEntryIsNotServed) {
  const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37};
  // The key is the one "/" falls back to, so the empty result comes from bytes that do not unpack
  // to the stated 10, not from a missing entry.
  const PackedAsset entries[] = {{"/index.html", garbage, 10}};
  AssetTable table(entries);
  EXPECT_FALSE(table.lookup("/").has_value());
}

TEST(MimeType, ByExtension) {
  struct Case {
    std::string path;
    std::string type;
  };
  // The extension is matched without regard to case, as ".PNG" shows, and only in the last path
  // segment: the dot in "/a.b/noext" does not count. Unknown extensions get the generic binary
  // type.
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/assets/core-MhAYKPMh.js", "text/javascript"},
      {"/assets/indicator-CsJ2r-Je.css", "text/css"},
      {"/icon.PNG", "image/png"},
      {"/a.b/noext", "application/octet-stream"},
      {"/weird.exe", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(mime_type_for(c.path), c.type);
  }
}

TEST(PageResponse, ServesPagesWithTheirTypeAndTheStrictPolicy) {
  AssetTable table(packed_assets());
  struct Case {
    std::string request;
    std::string type;
  };
  const Case cases[] = {
      {"/history", "text/html"},
      {"/assets/indicator-C4CSPzA9.js", "text/javascript"},
      {"/assets/api-D-b0LuL8.js", "text/javascript"},
      {"/assets/history-CnrFIHjv.css", "text/css"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto r = serve_page(table, c.request);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, c.type);
    EXPECT_EQ(r.content_security_policy,
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src "
              "'self' data:; "
              "object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
  }
  // With no entries even the "/index.html" fallback fails, which gives the 404.
  AssetTable empty(std::span<const PackedAsset>{});
  EXPECT_EQ(serve_page(empty, "/").status, 404);
}

// The pages rely on the policy: no inline script and no handler attribute anywhere.
TEST(PageResponse, PagesCarryNoInlineScriptsOrHandlerAttributes) {
  AssetTable table(packed_assets());
  for (const auto& key : table.keys()) {
    // The length test comes first because size() - 5 is unsigned and would wrap for a shorter key.
    if (key.size() < 5 || key.substr(key.size() - 5) != ".html") continue;
    SCOPED_TRACE(key);
    const std::string html = *table.bytes_of(key);
    std::size_t pos = 0;
    while ((pos = html.find("<script", pos)) != std::string::npos) {
      // Each opening tag is cut out up to its ">" and must hold a src attribute. Setting pos to
      // that ">" lets the search go on from there; if there is no ">", pos becomes npos and the
      // next find ends the loop.
      const auto end = html.find('>', pos);
      EXPECT_NE(html.substr(pos, end - pos).find(" src="), std::string::npos) << "inline script";
      pos = end;
    }
    for (const char* attr :
         {" onclick=", " onload=", " onerror=", " onpointerdown=", " onmousedown="}) {
      EXPECT_EQ(html.find(attr), std::string::npos) << attr;
    }
  }
}

}  // namespace
}  // namespace quorbel::web
