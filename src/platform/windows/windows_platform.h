// Every facility of the Windows desktop in one place, with the bundle that hands them to the
// framework.
//
// Threads: create() on the thread that becomes the main thread.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace quorbel::platform::windows_desktop {

class WindowsPlatform {
 public:
  // Fails with one clear line when the desktop's message window cannot be made.
  static Result<std::unique_ptr<WindowsPlatform>> create();
  ~WindowsPlatform();

  Platform platform();

 private:
  struct Parts;
  explicit WindowsPlatform(std::unique_ptr<Parts> parts);

  std::unique_ptr<Parts> parts_;
};

}  // namespace quorbel::platform::windows_desktop
