// Where the program's own backend lives. Every backend request appends its path to this
// base address ("{}/v1/feedback", "{}/updates/latest.json").
//
// Thread-safe: reads the environment on every call and keeps nothing.
#pragma once

#include <string>
#include <string_view>

#include "support/build_config.h"

namespace quorbel::auth {

// The built-in address of the hosted backend (build configuration), without a trailing
// slash.
inline constexpr std::string_view kBuiltInBackendUrl = build_config::kBackendUrl;

// The environment variable that points the program at another backend.
inline constexpr std::string_view kBackendUrlVariable = "MERLISK_BACKEND_URL";

// MERLISK_BACKEND_URL exactly as set (no trimming, a trailing slash kept, an empty value
// used as the empty text) when it is set and valid UTF-8; otherwise the built-in address.
// Never fails; decided afresh on every call so a changed environment takes effect.
std::string backend_base_url();

}  // namespace quorbel::auth
