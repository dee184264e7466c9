// The lasting session's place in the credential store: which entry holds it (one per
// session slot, so differently configured runs keep their sessions side by side) and how
// its JSON text is encoded as the entry's secret (UTF-16 little-endian, two bytes per
// code unit, no terminator, at most 2,560 bytes).
//
// Threads: pure functions; session_account reads the environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace quorbel::auth {

inline constexpr std::string_view kServiceName = "Merlisk";
inline constexpr std::string_view kSessionSlotVariable = "MERLISK_SESSION_SLOT";
inline constexpr std::size_t kSecretLimitBytes = 2560;

// The stored credential's note: "Quorbel account session <version>"; never read back.
std::string credential_comment();

// "session", or "session-<slot>" when MERLISK_SESSION_SLOT is set, valid UTF-8 and not
// blank once White_Space is trimmed from both ends.
std::string session_account();
std::string session_account_for(const char* slot_value);  // null: unset

// The entry's target name: account, a full stop, the service name ("session.Merlisk").
std::string credential_target(std::string_view account);

// The secret bytes of a text; a text of more than 1,280 UTF-16 code units is refused
// with the store's limit message.
Result<std::vector<std::uint8_t>> encode_secret(std::string_view utf8);
// The text of secret bytes; an odd length or an unpaired surrogate is refused.
Result<std::string> decode_secret(const std::vector<std::uint8_t>& bytes);

}  // namespace quorbel::auth
