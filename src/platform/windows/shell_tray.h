// The notification-area icon with its menu (Shell_NotifyIconW, version 4). The icon is
// added again when the taskbar restarts ("TaskbarCreated"), and removed when the tray goes.
//
// Threads: created, used and destroyed on the main thread, whose message loop delivers
// the icon's messages; the Tray's handlers run there.
#pragma once

#include <memory>

#include "platform/desktop.h"
#include "support/result.h"

namespace quorbel::platform::windows_desktop {

class ShellTray {
 public:
  virtual ~ShellTray() = default;

  // Shows the icon with the tray's menu until the returned tray is destroyed.
  static Result<std::unique_ptr<ShellTray>> create(Tray tray);
};

}  // namespace quorbel::platform::windows_desktop
