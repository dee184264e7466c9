// SHA-256 and random bytes from the system's secure generator: the pieces a browser
// sign-in with a proof key needs (its base64url is support/base64.h). The types are ours;
// only crypto.cpp sees the library underneath.
//
// Thread-safe: every function may be called from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quorbel::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// Fills `out` from a cryptographically secure generator; an error when the generator
// cannot deliver (the buffer's content is then unspecified).
Status random_bytes(std::span<std::uint8_t> out);

}  // namespace quorbel::crypto
