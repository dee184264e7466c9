// The Windows clipboard, written as CF_UNICODETEXT. The text stays on the clipboard when
// the call returns; the clipboard briefly held by another program is waited for.
//
// Threads: set_text() may be called from any thread (each call opens the clipboard with a
// message-only window of its own thread).
#pragma once

#include "platform/clipboard.h"

namespace quorbel::platform::windows_desktop {

class Win32Clipboard final : public Clipboard {
 public:
  Status set_text(std::string_view text) override;
};

}  // namespace quorbel::platform::windows_desktop
