// The credential store on the Secret Service (libsecret): one item per target under the
// program's schema, its secret the entry's bytes. Nothing is ever unlocked or created with
// a prompt, and nothing falls back to a plain file: a locked keyring, a missing one or an
// absent service is an error the caller shows.
//
// Threads: every call may be made from any thread.
#pragma once

#include "platform/credential_store.h"

namespace quorbel::platform {

class SecretCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::vector<std::uint8_t>>> read(const std::string& target) override;
  Status write(const Credential& entry) override;
  Result<bool> remove(const std::string& target) override;
};

// Texts of the store's errors.
inline constexpr const char* kKeyringLockedError =
    "the keyring is locked — unlock it in the system's password manager and try again";
inline constexpr const char* kNoKeyringError =
    "there is no default keyring — create one in the system's password manager";

}  // namespace quorbel::platform
