// Ed25519 signature checks (RFC 8032), and the BLAKE2b-512 digest (RFC 7693) that
// minisign's pre-hashed signatures are made over: what the updater needs to trust a
// release. The types are ours; only ed25519.cpp sees the library underneath.
//
// Thread-safe: pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorbel::crypto {

// Whether `signature` (64 bytes) is the Ed25519 signature of `message` by `public_key`
// (32 bytes); false for a key or signature of any other size.
bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature);

using Blake2b512Digest = std::array<std::uint8_t, 64>;

// The BLAKE2b-512 digest of `bytes`; none when the library cannot compute it.
std::optional<Blake2b512Digest> blake2b512(std::string_view bytes);

}  // namespace quorbel::crypto
