// The user's credential store: one entry of bytes per target name. A missing entry is an
// answer, not a failure: read() gives none and remove() gives false.
//
// Threads: every call may be made from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace quorbel::platform {

struct Credential {
  std::string target;  // the name the entry is found by
  std::string user;
  std::string comment;
  std::vector<std::uint8_t> secret;

  bool operator==(const Credential&) const = default;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The entry's secret, none when there is no entry; an error when the store fails.
  virtual Result<std::optional<std::vector<std::uint8_t>>> read(const std::string& target) = 0;
  // Creates or replaces the entry of `entry.target`.
  virtual Status write(const Credential& entry) = 0;
  // True when an entry was deleted, false when there was none.
  virtual Result<bool> remove(const std::string& target) = 0;
};

}  // namespace quorbel::platform
