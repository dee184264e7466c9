// The native dialogs on Win32: the common item dialog (IFileOpenDialog) with the filters,
// and a message box whose buttons carry the labels asked for, each with its title and
// owned by the window it belongs to. A message box has no buttons of a program's own
// naming, so its OK and Cancel buttons are renamed as it opens (a thread-local CBT hook):
// a task dialog would need the version 6 common controls, which a program without a
// manifest does not get.
//
// The dialog runs on the calling thread (the file dialog on a thread of its own, in a
// single-threaded COM apartment whatever the caller's is) with its own modal loop; the
// window it belongs to, on the main thread, is disabled meanwhile.
//
// Threads: any thread except the main thread (the one that built the dialogs).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>

#include "platform/dialogs.h"

namespace quorbel::platform::windows_desktop {

// The window of a label, null when none is open. Called on the thread that shows the
// dialog, not the main thread.
using WindowOfLabel = std::function<HWND(const std::string& label)>;

class Win32Dialogs final : public Dialogs {
 public:
  // Built on the main thread.
  explicit Win32Dialogs(WindowOfLabel window_of = {});

  Result<std::optional<std::vector<std::string>>> open_file(
      const OpenFileOptions& options) override;
  Result<std::string> message(const MessageOptions& options) override;

 private:
  HWND owner(const std::string& label) const;

  WindowOfLabel window_of_;
  std::thread::id main_thread_;
};

}  // namespace quorbel::platform::windows_desktop
