#include "support/crypto.h"

#include <windows.h>
// after windows.h, whose types it uses
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

namespace quorbel::crypto {
namespace {

std::string ntstatus_text(NTSTATUS status) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(status));
  return hex;
}

// The algorithm provider is opened once for the process and shared by every thread, as
// BCrypt allows; it is never closed.
BCRYPT_ALG_HANDLE sha256_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      return BCRYPT_ALG_HANDLE{nullptr};
    }
    return h;
  }();
  return provider;
}

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  const BCRYPT_ALG_HANDLE provider = sha256_provider();
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Without the system's SHA-256 there is no digest to give; an all-zero one matches
  // nothing a peer computed.
  if (provider == nullptr ||
      !BCRYPT_SUCCESS(::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) {
    return digest;
  }
  // BCryptHashData takes a 32-bit count; larger inputs go in pieces.
  bool ok = true;
  auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
  std::size_t left = bytes.size();
  while (ok && left > 0) {
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(left, 1u << 30));
    ok = BCRYPT_SUCCESS(::BCryptHashData(hash, data, piece, 0));
    data += piece;
    left -= piece;
  }
  ok = ok && BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest.data(), digest.size(), 0));
  ::BCryptDestroyHash(hash);
  if (!ok) digest.fill(0);
  return digest;
}

Status random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, out.data() + done, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      return error("secure random generator failed: status " + ntstatus_text(status));
    }
    done += piece;
  }
  return {};
}

}  // namespace quorbel::crypto
