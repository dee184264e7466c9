// Start at log-on as a remembered flag, with failure injection and call counts.
//
// Threads: everything is thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/autostart.h"

namespace quorbel::platform {

class FakeAutostart final : public Autostart {
 public:
  Result<bool> is_enabled() override;
  Status enable() override;
  Status disable() override;

  // -- control face --
  void set_enabled(bool on);
  // Makes every later call of that kind fail with the text (none: succeed again).
  void fail_enable(std::optional<std::string> e);
  void fail_disable(std::optional<std::string> e);
  void fail_query(std::optional<std::string> e);
  bool enabled() const;
  int enable_calls() const;
  int disable_calls() const;

 private:
  mutable std::mutex mu_;
  bool enabled_ = false;                      // guarded by mu_
  int enable_calls_ = 0;                      // guarded by mu_
  int disable_calls_ = 0;                     // guarded by mu_
  std::optional<std::string> enable_error_;   // guarded by mu_
  std::optional<std::string> disable_error_;  // guarded by mu_
  std::optional<std::string> query_error_;    // guarded by mu_
};

}  // namespace quorbel::platform
