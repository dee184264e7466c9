/*
 * Binds packing and unpacking of page assets to Brotli; both directions must stay on the same
 * format to fit together.
 */
#include "web/asset_compression.h"

#include "support/brotli.h"

namespace quorbel::web {

std::optional<std::string> compress_asset(std::string_view bytes) {
  return brotli_compress_text(bytes);
}

std::optional<std::string> decompress_asset(std::span<const unsigned char> packed,
                                            std::size_t size) {
  return brotli_decompress(packed, size);
}

}  // namespace quorbel::web
