/*
 * Fills the manifest from constants compiled into the program; the asset list is its one
 * parameter. The updater entry is kept as a struct and turned into JSON on request, so both forms
 * come from the same data.
 */
#include "web/manifest.h"

#include <nlohmann/json.hpp>

#include "support/program_version.h"
#include "web/window_icon.h"

namespace quorbel::web {

// ordered_json writes the keys in the order they are assigned here.
std::string Manifest::updater_json() const {
  nlohmann::ordered_json j;
  j["endpoints"] = updater.endpoints;
  j["pubkey"] = updater.pubkey;
  return j.dump();
}

Manifest build_manifest(std::span<const PackedAsset> assets) {
  // Designated initializers must follow the member order of Manifest, so a new field goes at the
  // same place in both. The endpoint order matters as well: the backend is tried before the
  // release repository.
  Manifest m{
      .product_name = "Quorbel",
      .version = std::string(program_version()),
      .identifier = "com.merlisk.app",
      .package_name = "Quorbel",
      .package_authors = "Merlisk",
      .package_description = "Voice-to-text Windows tray app",
      .internal_name = "merlisk",
      .dev_url = "http://localhost:1420/",
      .frontend_dist = "../dist",
      .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                       "icons/icon.icns", "icons/icon.ico"},
      .default_window_icon = default_window_icon(),
      .updater = {.endpoints = {std::string(kUpdateBackend) + "/updates/latest.json",
                                std::string(kReleaseRepository) +
                                    "/releases/latest/download/latest.json"},
                  .pubkey = std::string(kUpdaterPublicKey)},
      .assets = AssetTable(assets),
      .permissions = PermissionTable::program_grants(),
  };
  return m;
}

}  // namespace quorbel::web
