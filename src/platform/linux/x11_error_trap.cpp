/*
 * Records X protocol errors per display while it is trapped, and passes those of other displays to
 * the handler that was installed before. Errors arrive asynchronously, so a caller traps the
 * display, sends its requests, then takes the code.
 */
#include "platform/linux/x11_error_trap.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>

namespace quorbel::platform {
namespace {

std::mutex trap_mu;
std::map<Display*, int> trapped;           // guarded by trap_mu: first error code, 0 none
XErrorHandler replaced_handler = nullptr;  // guarded by trap_mu

int record_error(Display* display, XErrorEvent* event) {
  XErrorHandler next = nullptr;
  {
    std::lock_guard lock(trap_mu);
    auto it = trapped.find(display);
    if (it != trapped.end()) {
      // Keeps the first error: codes 3, then 8, leave 3.
      if (it->second == 0) it->second = event->error_code;
      return 0;
    }
    next = replaced_handler;
  }
  return next ? next(display, event) : 0;
}

}  // namespace

void install_x11_error_handler() {
  XErrorHandler previous = XSetErrorHandler(record_error);
  // Chaining record_error to itself would recurse without end.
  if (previous == record_error) return;
  std::lock_guard lock(trap_mu);
  replaced_handler = previous;
}

void trap_x11_errors(Display* display) {
  std::lock_guard lock(trap_mu);
  trapped.emplace(display, 0);
}

void untrap_x11_errors(Display* display) {
  std::lock_guard lock(trap_mu);
  trapped.erase(display);
}

int take_x11_error(Display* display) {
  // Must run before the lock: it dispatches pending errors to record_error, which takes trap_mu
  // itself.
  XSync(display, False);
  std::lock_guard lock(trap_mu);
  auto it = trapped.find(display);
  if (it == trapped.end()) return 0;
  int code = it->second;
  it->second = 0;
  return code;
}

}  // namespace quorbel::platform
