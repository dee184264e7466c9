#include "support/brotli.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorbel {
namespace {

std::vector<unsigned char> compressed(const std::string& text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
  if (size == 0) size = 64;  // an empty input still needs a stream header
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                    &size, out.data()));
  out.resize(size);
  return out;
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
