// The GTK clipboard: text set here is available to other programs as soon as the call
// returns, and the clipboard manager, when there is one, is asked to keep it when the
// program's event loop ends.
//
// Threads: set_text() may be called from any thread; off the main thread it waits for
// the main thread to take the text.
#pragma once

#include <thread>

#include "platform/clipboard.h"
#include "platform/desktop.h"

namespace quorbel::platform::linux_desktop {

class GtkClipboard final : public Clipboard {
 public:
  // Built on the main thread.
  explicit GtkClipboard(Desktop& desktop);
  Status set_text(std::string_view text) override;

 private:
  Desktop& desktop_;
  std::thread::id main_thread_;
};

}  // namespace quorbel::platform::linux_desktop
