// Base64 (RFC 4648), the one codec of the program: the URL-safe alphabet without "="
// padding that a sign-in's proof key and the secret scrubber's encoded forms use, and the
// standard alphabet with padding that minisign's key and signature files are carried in.
//
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quorbel::crypto {

// The URL-safe base64 alphabet of RFC 4648 ("-" and "_"), without "=" padding.
std::string base64url_nopad(std::span<const std::uint8_t> bytes);

// Standard base64 with padding; nothing on any other character, white space included.
Result<std::string> base64_decode(std::string_view text);

}  // namespace quorbel::crypto
