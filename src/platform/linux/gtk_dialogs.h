// The native dialogs: GtkFileChooserNative with the filters, GtkMessageDialog with the
// button labels, each with its title, modal over the window it belongs to. They run on
// the main thread while the calling thread waits.
//
// Threads: any thread except the main thread.
#pragma once

#include <thread>

#include "platform/dialogs.h"
#include "platform/linux/gtk_desktop.h"

namespace quorbel::platform::linux_desktop {

class GtkDialogs final : public Dialogs {
 public:
  // Built on the main thread.
  explicit GtkDialogs(GtkDesktop& desktop);

  Result<std::optional<std::vector<std::string>>> open_file(
      const OpenFileOptions& options) override;
  Result<std::string> message(const MessageOptions& options) override;

 private:
  GtkDesktop& desktop_;
  std::thread::id main_thread_;
};

}  // namespace quorbel::platform::linux_desktop
