// A scripted list of visible window titles.
//
// Threads: everything is thread-safe.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_titles.h"

namespace quorbel::platform {

class FakeWindowTitles final : public WindowTitles {
 public:
  Result<std::vector<std::string>> visible_titles() override;

  // -- control face --
  void set_titles(std::vector<std::string> titles);
  void fail_lists(std::optional<std::string> e);
  // How many times the titles were asked for.
  std::size_t lists() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> titles_;  // guarded by mu_
  std::optional<std::string> fail_;  // guarded by mu_
  std::size_t lists_ = 0;            // guarded by mu_
};

}  // namespace quorbel::platform
