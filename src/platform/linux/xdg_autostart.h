// Start at log-on through an XDG autostart entry: $XDG_CONFIG_HOME/autostart/
// com.merlisk.app.desktop (else ~/.config/autostart/), written atomically, starting this
// executable.
//
// Threads: every call may be made from any thread.
#pragma once

#include <filesystem>

#include "platform/autostart.h"

namespace quorbel::platform::linux_desktop {

class XdgAutostart final : public Autostart {
 public:
  Result<bool> is_enabled() override;
  Status enable() override;
  Status disable() override;

  // Where the entry lives; fails without a configuration folder.
  static Result<std::filesystem::path> entry_path();
  // The entry for `executable`, its path quoted and escaped for the Exec key.
  static std::string entry_text(const std::filesystem::path& executable);
};

}  // namespace quorbel::platform::linux_desktop
