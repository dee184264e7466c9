// The page assets' path lookup and percent-decoding over a small table of its own.
// Every byte escaped decodes back to itself, and a path with no "%" decodes to itself;
// a lookup always ends at a key of the table (the index is the last fallback) with that
// key's bytes; any key, each byte escaped, finds exactly that key.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/percent_encoding.h"
#include "tests/fuzz/fuzz_check.h"
#include "web/asset_table.h"

namespace {

using namespace quorbel;

using quorbel::fuzz::check;

std::string escape_all(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

struct Table {
  Table() {
    for (const char* key : {"/index.html", "/assets/app-Mh1.js", "/docs.html", "/docs/index.html",
                            "/a b/c%.css", "/settings/index.html"}) {
      contents[key] = std::string("content of ") + key;
    }
    for (const auto& [key, content] : contents) {
      std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(content.size()));
      std::size_t n = out.size();
      check(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                  content.size(),
                                  reinterpret_cast<const std::uint8_t*>(content.data()), &n,
                                  out.data()) == BROTLI_TRUE);
      out.resize(n);
      compressed.push_back(std::move(out));
    }
    std::size_t i = 0;
    for (const auto& [key, content] : contents) {  // sorted by key, as the table wants
      packed.push_back({key, compressed[i++], content.size()});
    }
  }
  std::map<std::string, std::string> contents;
  std::vector<std::vector<unsigned char>> compressed;
  std::vector<web::PackedAsset> packed;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table table;
  static const web::AssetTable assets(table.packed);
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  check(net::percent_decode(escape_all(input)) == input);
  const std::string decoded = net::percent_decode(input);
  check(decoded.size() <= input.size());
  if (input.find('%') == std::string_view::npos) check(decoded == input);

  const auto found = assets.lookup(input);
  check(found.has_value());
  const auto it = table.contents.find(found->key);
  check(it != table.contents.end() && found->bytes == it->second);

  if (size > 0) {
    const auto& [key, content] =
        *std::next(table.contents.begin(), static_cast<long>(data[0] % table.contents.size()));
    const auto exact = assets.lookup("/" + escape_all(std::string_view(key).substr(1)));
    check(exact && exact->key == key && exact->bytes == content);
  }
  return 0;
}
