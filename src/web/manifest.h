// The application manifest: the fixed description of the program that the web-view
// framework is started with. Every value is a constant of the program; nothing is read
// from a file or the environment, and nothing changes while the program runs.
//
// Threads: build_manifest() may run on any thread; a Manifest is read-only afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/build_config.h"
#include "web/asset_table.h"
#include "web/permissions.h"

namespace quorbel::web {

// The origin the program's own pages are served from. Only calls from pages of this
// origin are accepted.
inline constexpr std::string_view kAppOrigin = "http://quorbel.localhost";

// The backend's built-in host (the same as the backend address's built-in default).
// The override of the backend address does not apply to the updater.
inline constexpr std::string_view kUpdateBackend = build_config::kBackendUrl;

// The latest-release download of the public release repository.
inline constexpr std::string_view kReleaseRepository = build_config::kReleaseRepository;

// The updater's built-in public key: minisign's public key file, base64 as a whole. Its
// private half signs the release packages and never enters this repository. The updater
// takes MERLISK_UPDATE_KEY in its place, and MERLISK_UPDATE_URL in place of the endpoints
// (updater_config_from_environment); the manifest itself stays these constants.
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTIyQ0RFOEMyREM2RDYwQQpSV1FLMXNZdGpONHM0bz"
    "hyODhCdGZHMitHbXpUWW01K0hNZmYrdVRWbWZhb0tkK21Cb0ZIRjZFcwo=";

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // tried in this order
  std::string pubkey;
};

struct Manifest {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string package_authors;
  std::string package_description;
  std::string internal_name;

  // Build inputs.
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;

  std::span<const std::uint8_t> default_window_icon;  // 32 x 32 RGBA

  // The "updater" entry of the plugin configuration, the only plugin configured.
  UpdaterConfig updater;
  // The same entry as the JSON object the framework reads: exactly "endpoints" and
  // "pubkey".
  std::string updater_json() const;

  AssetTable assets;
  PermissionTable permissions;
};

// The program's manifest over the given asset table (normally packed_assets()).
Manifest build_manifest(std::span<const PackedAsset> assets);

}  // namespace quorbel::web
