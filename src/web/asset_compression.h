// How the page assets are stored in the program: compressed by the build's asset packer
// and decompressed per request, each one's size known beforehand. Brotli on Linux
// (asset_compression.cpp); zlib on Windows (windows/asset_compression.cpp), where the
// cross build has no Brotli.
//
// Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorbel::web {

// `bytes` compressed as tightly as the format goes; none when the encoder fails.
std::optional<std::string> compress_asset(std::string_view bytes);

// What `packed` holds, when it is one whole stream of exactly `size` bytes; none when it
// is not.
std::optional<std::string> decompress_asset(std::span<const unsigned char> packed,
                                            std::size_t size);

}  // namespace quorbel::web
