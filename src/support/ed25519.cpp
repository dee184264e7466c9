/*
 * Checks Ed25519 signatures and computes BLAKE2b-512 digests through OpenSSL's EVP interface.
 * Failures inside OpenSSL collapse into false or an empty optional, so a caller cannot tell a
 * malformed key from a wrong signature.
 */
#include "support/ed25519.h"

#include <openssl/evp.h>

#include <memory>

namespace quorbel::crypto {

bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(public_key.data()),
                                  public_key.size()),
      &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest argument stays null because Ed25519 does its own hashing; the message must then go
  // in whole, through the one-shot EVP_DigestVerify.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  // Errors can be negative, so only a comparison with 1 counts as a match.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<Blake2b512Digest> blake2b512(std::string_view bytes) {
  Blake2b512Digest digest{};
  unsigned int size = 0;
  const bool done =
      EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_blake2b512(), nullptr) == 1;
  if (!done || size != digest.size()) return std::nullopt;
  return digest;
}

}  // namespace quorbel::crypto
