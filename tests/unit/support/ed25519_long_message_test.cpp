#include <gtest/gtest.h>

#include "ed25519_vectors.h"
#include "support/ed25519.h"

namespace quorbel::crypto {
namespace {

using namespace vectors;

// The plain form signs the whole file; the Linux library checks any length.
TEST(Ed25519, VerifiesAPlainSignatureOverAWholeFile) {
  const std::string message = long_message();
  EXPECT_TRUE(ed25519_verify(kKey2, message, kLongMessageSignature));
  EXPECT_FALSE(ed25519_verify(kKey2, message + "!", kLongMessageSignature));
}

}  // namespace
}  // namespace quorbel::crypto
