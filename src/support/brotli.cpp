#include "support/brotli.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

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

std::optional<std::string> brotli_compress_text(std::string_view text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
  if (size == 0) size = 64;  // an empty input still needs a stream header
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace quorbel
