// Opens a web address with the user's default browser through ShellExecuteExW. Only
// http and https addresses without spaces or control characters are handed over: the
// shell would run a program or open a file for anything else, and the address goes to it
// as the file to open, never through a command line.
//
// Threads: may be called from any thread.
#pragma once

#include "platform/browser.h"

namespace quorbel::platform::windows_desktop {

class ShellBrowser final : public Browser {
 public:
  Status open_url(std::string_view url) override;
};

}  // namespace quorbel::platform::windows_desktop
