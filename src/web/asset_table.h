// The web assets the windows are filled with: every file of dist/, compressed at build
// time (web/asset_compression.h), looked up by request path and decompressed per
// request. Nothing is cached.
//
// Threads: an AssetTable is read-only after construction; lookups may run concurrently.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::web {

// One entry as the build packs it: key "/assets/core-MhAYKPMh.js", compressed bytes,
// uncompressed size.
struct PackedAsset {
  std::string_view key;
  std::span<const unsigned char> compressed;
  std::size_t size = 0;
};

// The program's own table, generated from dist/ (packed_assets.cpp in the build folder).
std::span<const PackedAsset> packed_assets();

// An asset as served: the key that matched, its content type and its bytes.
struct Asset {
  std::string key;
  std::string mime_type;
  std::string bytes;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const PackedAsset> entries);

  // The lookup rule: drop one trailing "/", decode percent escapes; an empty path is
  // "index.html"; with a leading "/" that is the key. Missing keys fall back to
  // key + ".html", then key + "/index.html", then "/index.html". Nothing when none
  // matches (or an entry does not decompress).
  std::optional<Asset> lookup(std::string_view request_path) const;

  // The bytes of exactly this key, decompressed; nothing when absent.
  std::optional<std::string> bytes_of(std::string_view key) const;

  std::vector<std::string> keys() const;

 private:
  const PackedAsset* find(std::string_view key) const;

  std::span<const PackedAsset> entries_;  // sorted by key
};

}  // namespace quorbel::web
