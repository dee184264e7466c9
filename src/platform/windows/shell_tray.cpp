#include "platform/windows/shell_tray.h"

namespace quorbel::platform::windows_desktop {

Result<std::unique_ptr<ShellTray>> ShellTray::create(Tray) {
  return error("the notification-area icon is not available in this build");
}

}  // namespace quorbel::platform::windows_desktop
