/*
 * Adds window positions and page events on top of a fake desktop. Building a window records its
 * physical position, which pages then read and change through the PageServices calls. Closing and
 * broadcasting go to the fake first and reach the event bus only if the fake accepted them. Dialog
 * calls pass straight to the fake dialogs.
 */
#include "host_desktop.h"

#include <cmath>

namespace quorbel::page_host {

HostDesktop::HostDesktop(platform::FakeDesktop& desktop, platform::FakeDialogs& dialogs, web::EventBus& events)
    : desktop_(desktop), dialogs_(dialogs), events_(events) {}

// Falls back to 1.0 when the monitor query fails, finds no monitor or reports a scale that is not
// positive.
double HostDesktop::scale() const {
  auto monitor = desktop_.primary_monitor();
  return monitor.ok() && monitor->has_value() && (*monitor)->scale > 0 ? (*monitor)->scale : 1.0;
}

Status HostDesktop::build_window(const platform::WindowSpec& window) {
  Status built = desktop_.build_window(window);
  if (built.ok()) {
    // Logical position to physical, as the system places the window.
    const double s = scale();
    // At scale 1.5, a logical position of (100, 50) is stored as (150, 75); an unset coordinate
    // counts as 0.
    place(window.label, {static_cast<std::int32_t>(std::lround(window.x.value_or(0) * s)),
                       static_cast<std::int32_t>(std::lround(window.y.value_or(0) * s))});
  }
  return built;
}

Status HostDesktop::close_window(std::string_view label) {
  Status closed = desktop_.close_window(label);
  if (closed.ok()) events_.window_closed(std::string(label));
  return closed;
}

Status HostDesktop::broadcast(std::string_view event, std::string_view payload_json) {
  Status recorded = desktop_.broadcast(event, payload_json);
  if (!recorded) return recorded;
  return events_.emit(event, payload_json);
}

Result<web::PhysicalPosition> HostDesktop::outer_position(const std::string& label) {
  std::lock_guard lock(mu_);
  auto it = positions_.find(label);
  if (it == positions_.end()) return error("window not found");
  return it->second;
}

// Moves a window that already has a position; unlike place(), it never adds an entry for an
// unknown label.
Status HostDesktop::set_position(const std::string& label, web::PhysicalPosition position) {
  std::lock_guard lock(mu_);
  auto it = positions_.find(label);
  if (it == positions_.end()) return error("window not found");
  it->second = position;
  return ok_status();
}

// The label is ignored: every window shares the primary monitor's scale.
Result<double> HostDesktop::scale_factor(const std::string&) { return scale(); }

Result<std::optional<std::vector<std::string>>> HostDesktop::open_file(const platform::OpenFileOptions& options) {
  return dialogs_.open_file(options);
}

Result<std::string> HostDesktop::message(const platform::MessageOptions& options) {
  return dialogs_.message(options);
}

void HostDesktop::place(const std::string& label, web::PhysicalPosition position) {
  std::lock_guard lock(mu_);
  positions_[label] = position;
}

// Returns a copy, so the caller can iterate without holding the lock.
std::map<std::string, web::PhysicalPosition> HostDesktop::positions() const {
  std::lock_guard lock(mu_);
  return positions_;
}

}  // namespace quorbel::page_host
