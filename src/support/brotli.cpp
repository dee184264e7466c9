#include "support/brotli.h"

#include <brotli/decode.h>

#include <cstdint>

namespace quorbel {

std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed,
                                             std::size_t size) {
  std::string out(size, '\0');
  std::size_t written = size;
  // An empty file still has a compressed stream; the decoder wants a real buffer.
  std::uint8_t empty = 0;
  auto* dest = size ? reinterpret_cast<std::uint8_t*>(out.data()) : &empty;
  if (BrotliDecoderDecompress(compressed.size(), compressed.data(), &written, dest) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      written != size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace quorbel
