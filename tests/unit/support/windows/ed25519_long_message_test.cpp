#include <gtest/gtest.h>

#include "../ed25519_vectors.h"
#include "support/ed25519.h"

namespace quorbel::crypto {
namespace {

using namespace vectors;

// libgcrypt ends the process on an Ed25519 check of a long message; a genuine plain
// signature over a whole file is refused as one that does not verify instead. Reaching
// the second check at all shows the first did not abort.
TEST(Ed25519, RefusesAPlainSignatureOverAWholeFileWithoutEndingTheProcess) {
  const std::string message = long_message();
  EXPECT_FALSE(ed25519_verify(kKey2, message, kLongMessageSignature));
  EXPECT_TRUE(ed25519_verify(kKey2, kPackageDigest, kDigestSignature));
}

}  // namespace
}  // namespace quorbel::crypto
