// The one place that picks the desktop layer the program runs on. Until a real desktop
// layer is built this is the in-process fake desktop on the system clock.
#pragma once

#include <memory>

#include "framework/app_handle.h"
#include "platform/platform.h"

namespace quorbel::app {

class DesktopBackend {
 public:
  virtual ~DesktopBackend() = default;
  virtual platform::Platform platform() = 0;
  // Chooses Quit as the user would (the tray's Quit item when the tray has one).
  virtual void choose_quit(const AppHandle& app) = 0;
};

std::unique_ptr<DesktopBackend> make_desktop_backend();

}  // namespace quorbel::app
