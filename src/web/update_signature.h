// The updater's signature check: an update package is installed only when its
// signature verifies against the configured public key. Keys and signatures are in
// minisign's formats (Ed25519; the pre-hashed "ED" form over BLAKE2b-512 and the plain
// "Ed" form), each whole file carried as one base64 text, as latest.json and the
// manifest hold them. The trusted comment is verified too, and handed back: what it says of
// the package is the publisher's word only once the signature holds.
//
// Threads: pure function; safe to call concurrently.
#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace quorbel::web {

// The signature's trusted comment (the text after "trusted comment: "), only when
// `signature_b64` is a signature of exactly `data` and of that comment by the key of
// `pubkey_b64`. Errors: "invalid public key", "invalid signature", "signature made by
// another key", "signature does not verify".
Result<std::string> verify_update_signature(std::string_view data, std::string_view signature_b64,
                                            std::string_view pubkey_b64);

// Success when `pubkey_b64` has the form of an updater key: the base64 (at most 1,024
// characters) of a minisign public key file of exactly two lines, each ended by a line
// feed, the comment "untrusted comment: ..." and the base64 of the 42 bytes "Ed", key id,
// Ed25519 key.
// Error: "not a minisign public key" with what is wrong.
Status check_update_public_key(std::string_view pubkey_b64);

}  // namespace quorbel::web
