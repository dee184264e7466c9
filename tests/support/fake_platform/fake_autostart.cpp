/*
 * Enabling and disabling flip one flag under the mutex, and each can be made to fail with a chosen
 * text. Attempts are counted apart from their outcome, so a test can tell a refused call from one
 * that was not made.
 */
#include "fake_platform/fake_autostart.h"

namespace quorbel::platform {

Result<bool> FakeAutostart::is_enabled() {
  std::lock_guard lock(mu_);
  if (query_error_) return error(*query_error_);
  return enabled_;
}

Status FakeAutostart::enable() {
  std::lock_guard lock(mu_);
  // Counted before the error check, so failed calls count too; a failure leaves the flag as it
  // was.
  ++enable_calls_;
  if (enable_error_) return error(*enable_error_);
  enabled_ = true;
  return {};
}

Status FakeAutostart::disable() {
  std::lock_guard lock(mu_);
  ++disable_calls_;
  if (disable_error_) return error(*disable_error_);
  enabled_ = false;
  return {};
}

void FakeAutostart::set_enabled(bool on) {
  std::lock_guard lock(mu_);
  enabled_ = on;
}

void FakeAutostart::fail_enable(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  enable_error_ = std::move(e);
}

void FakeAutostart::fail_disable(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  disable_error_ = std::move(e);
}

void FakeAutostart::fail_query(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  query_error_ = std::move(e);
}

// Reads the flag directly, so it works even while fail_query makes is_enabled() fail.
bool FakeAutostart::enabled() const {
  std::lock_guard lock(mu_);
  return enabled_;
}

int FakeAutostart::enable_calls() const {
  std::lock_guard lock(mu_);
  return enable_calls_;
}

int FakeAutostart::disable_calls() const {
  std::lock_guard lock(mu_);
  return disable_calls_;
}

}  // namespace quorbel::platform
