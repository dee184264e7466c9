/*
 * Entries live in a map keyed by target, and each operation checks its own injected error before
 * touching it, so a failed call changes nothing. The test's own access through entries() and put()
 * bypasses those errors.
 */
#include "fake_platform/fake_credential_store.h"

namespace quorbel::platform {

Result<std::optional<std::vector<std::uint8_t>>> FakeCredentialStore::read(
    const std::string& target) {
  std::lock_guard lock(mu_);
  if (read_error_) return error(*read_error_);
  auto it = entries_.find(target);
  // A missing target is a success holding no value, distinct from an error.
  if (it == entries_.end()) return std::optional<std::vector<std::uint8_t>>{};
  return std::optional<std::vector<std::uint8_t>>(it->second.secret);
}

Status FakeCredentialStore::write(const Credential& entry) {
  std::lock_guard lock(mu_);
  if (write_error_) return error(*write_error_);
  // Replaces any entry with the same target.
  entries_[entry.target] = entry;
  return {};
}

Result<bool> FakeCredentialStore::remove(const std::string& target) {
  std::lock_guard lock(mu_);
  if (remove_error_) return error(*remove_error_);
  // False when there was nothing to remove, which is not an error.
  return entries_.erase(target) > 0;
}

std::map<std::string, Credential> FakeCredentialStore::entries() const {
  std::lock_guard lock(mu_);
  return entries_;
}

void FakeCredentialStore::put(Credential entry) {
  std::lock_guard lock(mu_);
  // The key is read before the assignment moves the entry's contents out.
  entries_[entry.target] = std::move(entry);
}

void FakeCredentialStore::fail_reads(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  read_error_ = std::move(e);
}

void FakeCredentialStore::fail_writes(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  write_error_ = std::move(e);
}

void FakeCredentialStore::fail_removes(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  remove_error_ = std::move(e);
}

}  // namespace quorbel::platform
