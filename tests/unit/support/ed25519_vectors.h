// Keys, messages and signatures for the Ed25519 tests: RFC 8032's first two examples and
// signatures made with the second example's key (by an independent implementation).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorbel::crypto::vectors {

inline std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

inline const std::string kKey1 =
    from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
inline const std::string kEmptyMessageSignature = from_hex(
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
    "1cf9b46bd25bf5f0595bbe24655141438e7a100b");

inline const std::string kKey2 =
    from_hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
inline const std::string kOneByteSignature = from_hex(
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613"
    "d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");

// A pre-hashed signature's two checks: the BLAKE2b-512 digest of the package, and the
// package's signature followed by the trusted comment.
inline const std::string kPackage = "release package bytes \x01\x02\x03";
inline const std::string kPackageDigest = from_hex(
    "1c4310638e4142fba1a271b74335328454011525385aad5b5013028a07a15da1a01980acf650f0b0d6c2a18a"
    "c4422a7f04b2477329c37dda14f87f9f2fb7a072");
inline const std::string kDigestSignature = from_hex(
    "436739113d97cb9ec6b4830d8b150f9f23fbfeb1d2ab562c634614fcef812d1703eb6a1a8e280e804b0ae501"
    "33637a2c05b91acf12004cbfefd00bad5d41ba08");
inline const std::string kTrustedComment = "quorbel 0.2.0 windows-x86_64";
inline const std::string kCommentSignature = from_hex(
    "85262bf9c13f3c5e544e9c489efef974123285c4394fd53ec1c84d8430a28eaa1a37363d3a411946bd5762c0"
    "5f4a8257bf9e7050551873198bfc43ce8df23c08");

// A plain signature over a whole 100 KiB file, as the legacy form makes.
inline std::string long_message() {
  std::string bytes(100 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}
inline const std::string kLongMessageSignature = from_hex(
    "837bbdd68a7082e761a80e6ca5b01c8f0a94896afbc85291f5b337a9781f3147ca2eaa93e1ff1c0b6413a3a4"
    "c215918f8fad6497f8f2a6cd43aa24ec168c3503");

}  // namespace quorbel::crypto::vectors
