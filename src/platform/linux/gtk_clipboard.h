// The GTK clipboard: text set here stays available to other programs after the call
// returns (the clipboard manager is asked to keep it when there is one).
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
