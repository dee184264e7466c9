/*
 * Packs and unpacks whole assets in memory with zlib. The packed stream does not record the
 * original size, so the caller keeps it and passes it to decompress_asset.
 */
#include "web/asset_compression.h"

#include <zlib.h>

namespace quorbel::web {

std::optional<std::string> compress_asset(std::string_view bytes) {
  // The worst-case size, so incompressible input fits too; compress2 then sets it to the bytes
  // written.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    return std::nullopt;
  out.resize(size);
  return out;
}

std::optional<std::string> decompress_asset(std::span<const unsigned char> packed,
                                            std::size_t size) {
  std::string out(size, '\0');
  // A stream shorter than `size` still gives Z_OK, hence the comparison of the count below.
  uLongf written = static_cast<uLongf>(size);
  // A stream longer than `size` does not fit and fails (Z_BUF_ERROR).
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &written, packed.data(),
                 static_cast<uLong>(packed.size())) != Z_OK ||
      written != size)
    return std::nullopt;
  return out;
}

}  // namespace quorbel::web
