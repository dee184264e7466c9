// Records the addresses opened; a test may act as the browser through on_open (for
// example by following a redirect to a local callback).
//
// Threads: everything is thread-safe; on_open runs on the caller's thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser.h"

namespace quorbel::platform {

class FakeBrowser final : public Browser {
 public:
  Status open_url(std::string_view url) override;

  // -- control face --
  std::vector<std::string> opened() const;
  void fail_opens(std::optional<std::string> e);
  void set_on_open(std::function<void(const std::string& url)> handler);

 private:
  mutable std::mutex mu_;
  std::vector<std::string> opened_;                  // guarded by mu_
  std::optional<std::string> fail_;                  // guarded by mu_
  std::function<void(const std::string&)> on_open_;  // guarded by mu_
};

}  // namespace quorbel::platform
