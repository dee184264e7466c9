/*
 * Answers request paths from a table of compressed assets. A path is normalised to a key, a short
 * list of candidate keys is tried, and the first match is decompressed into a fresh copy.
 */
#include "web/asset_table.h"

#include <algorithm>

#include "support/log.h"
#include "support/percent_encoding.h"
#include "web/asset_compression.h"
#include "web/mime_type.h"

namespace quorbel::web {

namespace {

std::optional<std::string> decompress(const PackedAsset& entry) {
  std::optional<std::string> out = decompress_asset(entry.compressed, entry.size);
  if (!out) log::error("merlisk::web", "asset does not decompress", {{"key", entry.key}});
  return out;
}

}  // namespace

// Keeps only a view, so the entries must outlive the table.
AssetTable::AssetTable(std::span<const PackedAsset> entries) : entries_(entries) {}

const PackedAsset* AssetTable::find(std::string_view key) const {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const PackedAsset& e) { return e.key == key; });
  return it == entries_.end() ? nullptr : &*it;
}

std::optional<std::string> AssetTable::bytes_of(std::string_view key) const {
  const PackedAsset* entry = find(key);
  if (!entry) return std::nullopt;
  return decompress(*entry);
}

std::optional<Asset> AssetTable::lookup(std::string_view request_path) const {
  // Runs before decoding, so an escaped slash at the end ("%2F") is not dropped. "/" becomes empty
  // and leads to "/index.html".
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = net::percent_decode(request_path);
  if (path.empty()) path = "index.html";
  std::string key = path.front() == '/' ? path : "/" + path;

  const PackedAsset* entry = nullptr;
  // "/settings/" tries "/settings", "/settings.html", "/settings/index.html" and last
  // "/index.html", so an unknown path gets the start page.
  for (const std::string& candidate :
       {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    entry = find(candidate);
    if (entry) break;
  }
  if (!entry) return std::nullopt;
  auto bytes = decompress(*entry);
  if (!bytes) return std::nullopt;
  // The type follows the matched key, not the request: "/settings" found as "/settings.html" is
  // typed by the ".html" name.
  return Asset{std::string(entry->key), std::string(mime_type_for(entry->key)), std::move(*bytes)};
}

std::vector<std::string> AssetTable::keys() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.emplace_back(e.key);
  return out;
}

}  // namespace quorbel::web
