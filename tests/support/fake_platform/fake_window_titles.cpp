/*
 * Answers title queries from a stored list or with a scripted error, and counts them.
 */
#include "fake_platform/fake_window_titles.h"

namespace quorbel::platform {

Result<std::vector<std::string>> FakeWindowTitles::visible_titles() {
  std::lock_guard lock(mu_);
  // Counted before the failure check, so a query that fails is included.
  ++lists_;
  if (fail_) return error(*fail_);
  return titles_;
}

void FakeWindowTitles::set_titles(std::vector<std::string> titles) {
  std::lock_guard lock(mu_);
  titles_ = std::move(titles);
}

std::size_t FakeWindowTitles::lists() const {
  std::lock_guard lock(mu_);
  return lists_;
}

void FakeWindowTitles::fail_lists(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  fail_ = std::move(e);
}

}  // namespace quorbel::platform
