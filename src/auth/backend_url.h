// Where the program's own backend lives. Every backend request appends its path to this
// base address ("{}/v1/feedback", "{}/updates/latest.json"). Start-up reads it once and
// builds the one backend client over it (backend_client.h); nothing else reads it.
//
// Thread-safe: pure functions, apart from the environment that backend_base_url reads.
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

// The base address for a value of MERLISK_BACKEND_URL (null: not set): the value exactly
// as set (no trimming, a trailing slash kept, an empty value used as the empty text) when
// it is valid UTF-8; otherwise the built-in address. Never fails.
std::string backend_base_url_from(const char* value);

// backend_base_url_from the process environment's MERLISK_BACKEND_URL.
std::string backend_base_url();

}  // namespace quorbel::auth
