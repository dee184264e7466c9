// Brotli (RFC 7932): the build's asset packer compresses the page assets, and the program
// decompresses them knowing each one's size beforehand. The types are ours; only
// brotli.cpp sees the library underneath.
//
// Thread-safe: pure function.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorbel {

// The bytes `compressed` holds, when it is one whole Brotli stream of exactly `size` bytes;
// none when it is not.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed,
                                             std::size_t size);

// `text` as one Brotli stream at the highest quality, tuned for text; none when the
// encoder fails.
std::optional<std::string> brotli_compress_text(std::string_view text);

}  // namespace quorbel
