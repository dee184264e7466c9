/*
 * Opening an address records it and then hands it to the test's handler, if one is set; an
 * injected failure does neither.
 */
#include "fake_platform/fake_browser.h"

namespace quorbel::platform {

Status FakeBrowser::open_url(std::string_view url) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mu_);
    if (fail_) return error(*fail_);
    opened_.emplace_back(url);
    // Copied so it runs after the lock is released and may itself call opened() or set_on_open().
    handler = on_open_;
  }
  if (handler) handler(std::string(url));
  return {};
}

std::vector<std::string> FakeBrowser::opened() const {
  std::lock_guard lock(mu_);
  return opened_;
}

void FakeBrowser::fail_opens(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  fail_ = std::move(e);
}

void FakeBrowser::set_on_open(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(mu_);
  on_open_ = std::move(handler);
}

}  // namespace quorbel::platform
