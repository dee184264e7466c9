// Brotli decompression (RFC 7932) of data whose size is known beforehand, as the page
// assets packed into the program at build time are. The types are ours; only brotli.cpp
// sees the library underneath.
//
// Thread-safe: pure function.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace quorbel {

// The bytes `compressed` holds, when it is one whole Brotli stream of exactly `size` bytes;
// none when it is not.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed,
                                             std::size_t size);

}  // namespace quorbel
