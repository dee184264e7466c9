/*
 * Hashes a byte string in one call and fills a caller's buffer with random bytes, both through
 * OpenSSL; a generator failure comes back as text taken from OpenSSL's error queue.
 */
#include "support/crypto.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <climits>

namespace quorbel::crypto {

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

Status random_bytes(std::span<std::uint8_t> out) {
  // RAND_bytes takes an int count; larger requests go in pieces.
  std::size_t done = 0;
  while (done < out.size()) {
    // The cap keeps the cast to int in range: a 3 GiB buffer takes two rounds, 2147483647 bytes
    // and then 1073741825.
    const std::size_t piece = std::min<std::size_t>(out.size() - done, INT_MAX);
    if (RAND_bytes(out.data() + done, static_cast<int>(piece)) != 1) {
      const unsigned long code = ERR_get_error();
      char reason[256] = "unknown error";
      if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
      return error(std::string("secure random generator failed: ") + reason);
    }
    done += piece;
  }
  return {};
}

}  // namespace quorbel::crypto
