// The credential store as a map of entries, with failure injection per operation.
//
// Threads: everything is thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/credential_store.h"

namespace quorbel::platform {

class FakeCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::vector<std::uint8_t>>> read(const std::string& target) override;
  Status write(const Credential& entry) override;
  Result<bool> remove(const std::string& target) override;

  // -- control face --
  std::map<std::string, Credential> entries() const;
  void put(Credential entry);
  void fail_reads(std::optional<std::string> e);
  void fail_writes(std::optional<std::string> e);
  void fail_removes(std::optional<std::string> e);

 private:
  mutable std::mutex mu_;
  std::map<std::string, Credential> entries_;  // guarded by mu_
  std::optional<std::string> read_error_;      // guarded by mu_
  std::optional<std::string> write_error_;     // guarded by mu_
  std::optional<std::string> remove_error_;    // guarded by mu_
};

}  // namespace quorbel::platform
