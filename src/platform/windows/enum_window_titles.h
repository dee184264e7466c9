// The titles of the visible top-level windows from EnumWindows, which walks them in
// z-order, topmost first. Titles are UTF-8, an unpaired surrogate replaced with U+FFFD;
// untitled windows are left out.
//
// Threads: visible_titles may be called from any thread.
#pragma once

#include "platform/window_titles.h"

namespace quorbel::platform::windows_desktop {

class EnumWindowTitles final : public WindowTitles {
 public:
  Result<std::vector<std::string>> visible_titles() override;
};

}  // namespace quorbel::platform::windows_desktop
