// The desktop layer the program runs on, and the one place that makes the real one: the
// Linux desktop (GTK, WebKitGTK, AppIndicator, GIO).
#pragma once

#include <memory>
#include <string>

#include "framework/app_handle.h"
#include "platform/platform.h"
#include "support/result.h"

namespace quorbel::app {

class DesktopBackend {
 public:
  virtual ~DesktopBackend() = default;
  virtual platform::Platform platform() = 0;
  // Chooses Quit as the user would (the tray's Quit item when the tray has one).
  virtual void choose_quit(const AppHandle& app) = 0;
  // The origin the desktop's web views report for the program's pages.
  virtual std::string page_origin() const = 0;
};

// Hands a launch meant only for the running copy to it through the real desktop's single
// instance, without starting the desktop layer: true once handed over, false when no copy
// runs.
Result<bool> hand_to_running_copy(const platform::Launch& launch);

// Fails with one clear line when the real desktop cannot start (no graphical session).
Result<std::unique_ptr<DesktopBackend>> make_desktop_backend();

}  // namespace quorbel::app
