/*
 * Keeps each accepted text in a list, so earlier ones stay readable; a set refused by an injected
 * failure adds nothing.
 */
#include "fake_platform/fake_clipboard.h"

namespace quorbel::platform {

Status FakeClipboard::set_text(std::string_view text) {
  std::lock_guard lock(mu_);
  if (fail_) return error(*fail_);
  texts_.emplace_back(text);
  return {};
}

std::vector<std::string> FakeClipboard::texts() const {
  std::lock_guard lock(mu_);
  return texts_;
}

void FakeClipboard::fail_sets(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  fail_ = std::move(e);
}

}  // namespace quorbel::platform
