// Opens an address with the desktop's default handler for it (GIO's default application
// for the scheme); the address is handed over as one argument, never through a shell.
//
// Threads: may be called from any thread.
#pragma once

#include "platform/browser.h"

namespace quorbel::platform::linux_desktop {

class XdgBrowser final : public Browser {
 public:
  Status open_url(std::string_view url) override;
};

}  // namespace quorbel::platform::linux_desktop
