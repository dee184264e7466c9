// The credential store on the current user's Windows credentials: one generic credential
// (CRED_TYPE_GENERIC, CRED_PERSIST_ENTERPRISE) per target name, its blob the entry's
// bytes, its user name and comment the entry's, no attributes and no alias.
//
// Threads: every call may be made from any thread.
#pragma once

#include "platform/credential_store.h"

namespace quorbel::platform::windows_desktop {

class Win32CredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::vector<std::uint8_t>>> read(const std::string& target) override;
  Status write(const Credential& entry) override;
  Result<bool> remove(const std::string& target) override;
};

}  // namespace quorbel::platform::windows_desktop
