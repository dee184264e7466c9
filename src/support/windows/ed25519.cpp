// Ed25519 and BLAKE2b-512 on libgcrypt, the one library with both that Debian builds for
// Windows.
//
// libgcrypt aborts the whole process on an Ed25519 check of a long message (a signature
// over a whole release file, the plain "Ed" form), where it should only fail. The
// updater's pre-hashed signatures never hand it one: their message is the 64-byte digest
// of the file, and the trusted comment's signature covers a signature and a comment of
// at most a line. Longer messages are refused here, before libgcrypt sees them, as a
// signature that does not verify.
#include "support/ed25519.h"

#include <gcrypt.h>

#include <cstddef>

namespace quorbel::crypto {
namespace {

constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kSignatureSize = 64;
// A signature and the longest trusted comment a signing tool writes (1,024 bytes).
constexpr std::size_t kLongestMessage = kSignatureSize + 1024;

// libgcrypt must be set up once, before any other call, and never again; a
// function-local static does it on whichever thread comes first. Nothing here is
// secret, so the secure memory pool (a fixed size, fatal when exhausted) stays off.
bool ready() {
  static const bool ok = [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ok;
}

class Sexp {
 public:
  Sexp() = default;
  Sexp(const Sexp&) = delete;
  Sexp& operator=(const Sexp&) = delete;
  ~Sexp() { gcry_sexp_release(sexp_); }

  gcry_sexp_t* out() { return &sexp_; }
  gcry_sexp_t get() const { return sexp_; }

 private:
  gcry_sexp_t sexp_ = nullptr;
};

int size_arg(std::size_t n) { return static_cast<int>(n); }

}  // namespace

bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature) {
  if (public_key.size() != kPublicKeySize || signature.size() != kSignatureSize ||
      message.size() > kLongestMessage || !ready()) {
    return false;
  }
  Sexp key;
  Sexp sig;
  Sexp data;
  if (gcry_sexp_build(key.out(), nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      size_arg(public_key.size()), public_key.data()) != 0 ||
      gcry_sexp_build(sig.out(), nullptr, "(sig-val (eddsa (r %b) (s %b)))", size_arg(32),
                      signature.data(), size_arg(32), signature.data() + 32) != 0 ||
      gcry_sexp_build(data.out(), nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      size_arg(message.size()), message.data()) != 0) {
    return false;
  }
  return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

std::optional<Blake2b512Digest> blake2b512(std::string_view bytes) {
  if (!ready()) return std::nullopt;
  Blake2b512Digest digest{};
  gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), bytes.data(), bytes.size());
  return digest;
}

}  // namespace quorbel::crypto
