// Where the update description latest.json is read from when the environment names a
// release site of its own. The update check and the updater both follow it, so they
// always read the same description.
//
// Thread-safe: reads the environment on every call and keeps nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorbel::release {

// The base address under which a release site publishes latest.json and the archives it
// names, as `scripts/package --url` lays them out.
inline constexpr std::string_view kUpdateUrlVariable = "MERLISK_UPDATE_URL";

// "<MERLISK_UPDATE_URL>/latest.json" (no second "/" after a base that ends in one) when the
// variable is set, not empty and valid UTF-8; otherwise nothing.
std::optional<std::string> update_url_override();

}  // namespace quorbel::release
