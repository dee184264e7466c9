/*
 * Checks an update package against a minisign key and signature, and checks a key's form on its
 * own. verify_update_signature() decodes base64 twice, the whole file and then single lines of it,
 * compares key ids, and verifies two signatures: one over the package or its hash, one over the
 * first signature plus the trusted comment. The comment is returned only after both hold.
 */
#include "web/update_signature.h"

#include <vector>

#include "support/base64.h"
#include "support/ed25519.h"

namespace quorbel::web {

namespace {

constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kSignatureSize = 64;

// A final line feed adds no empty line, so "a\nb\n" gives two lines. The results are views into
// the text, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace

Status check_update_public_key(std::string_view pubkey_b64) {
  auto refused = [](std::string_view why) {
    return error("not a minisign public key: " + std::string(why));
  };
  // minisign writes the key id in the comment without its leading zeros, so the file's
  // length varies by a few characters from key to key.
  constexpr std::size_t kLongestKeyText = 1024;
  if (pubkey_b64.size() > kLongestKeyText) return refused("longer than a key file");
  auto text = crypto::base64_decode(pubkey_b64);
  if (!text) return refused("not base64");
  const auto first_end = text->find('\n');
  // A found line feed means the text is not empty, so back() is valid. The last test wants the
  // second line feed to be the final character; with only one line it finds none and refuses.
  if (first_end == std::string::npos || text->back() != '\n' ||
      text->find('\n', first_end + 1) != text->size() - 1) {
    return refused("two lines, each ended by a line feed, expected");
  }
  if (!text->starts_with("untrusted comment: ")) return refused("no comment line");
  // Takes what lies between the two line feeds: in a text of 10 characters with line feeds at 4
  // and 9, that is 10 - 4 - 2 = 4 characters from position 5.
  auto key = crypto::base64_decode(
      std::string_view(*text).substr(first_end + 1, text->size() - first_end - 2));
  if (!key || key->size() != 2 + kKeyIdSize + kPublicKeySize || !key->starts_with("Ed")) {
    return refused("no Ed25519 key line");
  }
  return ok_status();
}

Result<std::string> verify_update_signature(std::string_view data, std::string_view signature_b64,
                                            std::string_view pubkey_b64) {
  // Public key file: an untrusted comment, then base64 of "Ed" + key id + key.
  auto key_text = crypto::base64_decode(pubkey_b64);
  if (!key_text) return error("invalid public key");
  auto key_lines = lines_of(*key_text);
  if (key_lines.size() < 2) return error("invalid public key");
  auto key = crypto::base64_decode(key_lines[1]);
  if (!key || key->size() != 2 + kKeyIdSize + kPublicKeySize || key->compare(0, 2, "Ed") != 0) {
    return error("invalid public key");
  }
  const std::string_view key_id = std::string_view(*key).substr(2, kKeyIdSize);
  const std::string_view public_key = std::string_view(*key).substr(2 + kKeyIdSize);

  // Signature file: untrusted comment, base64 of algorithm + key id + signature,
  // "trusted comment: ...", base64 of the signature over signature + comment.
  auto sig_text = crypto::base64_decode(signature_b64);
  if (!sig_text) return error("invalid signature");
  auto sig_lines = lines_of(*sig_text);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (sig_lines.size() < 4 || sig_lines[2].substr(0, kTrusted.size()) != kTrusted) {
    return error("invalid signature");
  }
  auto sig = crypto::base64_decode(sig_lines[1]);
  auto global = crypto::base64_decode(sig_lines[3]);
  if (!sig || !global || sig->size() != 2 + kKeyIdSize + kSignatureSize ||
      global->size() != kSignatureSize) {
    return error("invalid signature");
  }
  const std::string algorithm = sig->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return error("invalid signature");
  // Compared before any verification, so that a signature by a different key gets its own error
  // text.
  if (std::string_view(*sig).substr(2, kKeyIdSize) != key_id)
    return error("signature made by another key");
  const std::string_view signature = std::string_view(*sig).substr(2 + kKeyIdSize);

  std::string message;
  if (algorithm == "ED") {
    const auto hashed = crypto::blake2b512(data);
    if (!hashed) return error("signature does not verify");
    message.assign(hashed->begin(), hashed->end());
  } else {
    message = std::string(data);
  }
  if (!crypto::ed25519_verify(public_key, message, signature)) {
    return error("signature does not verify");
  }

  const std::string_view comment = sig_lines[2].substr(kTrusted.size());
  // The second signature covers the raw 64 signature bytes followed by the comment without its
  // prefix. This ties the comment to this one signature: moved beside a different one, it no
  // longer verifies.
  std::string trusted(signature);
  trusted += comment;
  if (!crypto::ed25519_verify(public_key, trusted, *global)) {
    return error("signature does not verify");
  }
  return std::string(comment);
}

}  // namespace quorbel::web
