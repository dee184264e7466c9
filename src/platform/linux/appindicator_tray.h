// The tray icon: an AppIndicator (StatusNotifier) item with the tray's menu and icon, or
// a GtkStatusIcon where no StatusNotifier host runs (its clicks reach the icon handler);
// a host that starts later gets the item in place of the status icon, and an item the
// host has not taken within seconds is offered again. The icon is written once as a PNG
// under the runtime folder, where the host reads it.
//
// Threads: main thread only.
#pragma once

#include <memory>

#include "platform/desktop.h"

namespace quorbel::platform::linux_desktop {

class GtkTray {
 public:
  static Result<std::unique_ptr<GtkTray>> create(Tray tray);
  ~GtkTray();
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

 private:
  struct Parts;
  explicit GtkTray(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace quorbel::platform::linux_desktop
