// The titles of the visible top-level windows from the X server, topmost first. Under a
// window manager that keeps the EWMH client list, its stacking list is used; otherwise the
// root window's children are walked to the clients (the windows with WM_STATE). A window
// is visible when it is mapped and not hidden (minimised). Titles are UTF-8, with invalid
// bytes replaced; untitled windows are left out. With the stacking list the answers are
// kept between calls and only what the server has since reported changed is read again,
// so a call on an unchanged desktop makes no round trip.
//
// Threads: visible_titles may be called from any thread (one connection, under a lock).
// create_x11_window_titles must run on the main thread (it sets the X error handler).
#pragma once

#include <memory>
#include <mutex>

#include "platform/window_titles.h"
#include "support/result.h"

typedef struct _XDisplay Display;

namespace quorbel::platform {

class X11WindowTitles final : public WindowTitles {
 public:
  explicit X11WindowTitles(Display* display);
  ~X11WindowTitles() override;

  Result<std::vector<std::string>> visible_titles() override;

 private:
  struct Follow;

  std::mutex mu_;
  Display* dpy_;                    // guarded by mu_
  std::unique_ptr<Follow> follow_;  // guarded by mu_
};

// Opens the connection to the display in DISPLAY; fails when there is none.
Result<std::unique_ptr<X11WindowTitles>> create_x11_window_titles();

}  // namespace quorbel::platform
