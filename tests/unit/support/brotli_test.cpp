#include "support/brotli.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorbel {
namespace {

// Through the packer's own encoder, so every case is also a round trip of it.
std::vector<unsigned char> compressed(const std::string& text) {
  const std::optional<std::string> packed = brotli_compress_text(text);
  EXPECT_TRUE(packed.has_value());
  return packed ? std::vector<unsigned char>(packed->begin(), packed->end())
                : std::vector<unsigned char>{};
}

// Only a whole stream of exactly the size it was packed with reads back.
TEST(Brotli, DecompressesOnlyAWholeStreamOfTheGivenSize) {
  const std::string page(3000, 'q');
  const std::vector<unsigned char> packed = compressed(page);
  const std::vector<unsigned char> cut(packed.begin(), packed.end() - 1);
  const std::vector<unsigned char> empty = compressed("");
  const std::vector<unsigned char> garbage = {0xff, 0x00, 0x13, 0x37};
  struct Case {
    const char* name;
    const std::vector<unsigned char>& stream;
    std::size_t size;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"whole", packed, page.size(), page},
      {"an empty file", empty, 0, ""},
      {"smaller than it holds", packed, page.size() - 1, std::nullopt},
      {"larger than it holds", packed, page.size() + 1, std::nullopt},
      {"cut short", cut, page.size(), std::nullopt},
      {"no stream at all", garbage, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(brotli_decompress(c.stream, c.size), c.out);
  }
}

}  // namespace
}  // namespace quorbel
