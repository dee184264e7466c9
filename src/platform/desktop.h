// The desktop the program lives on: the main thread's task queue and event loop, exit
// requests, restart, the program's windows (found by label), the primary monitor, the tray
// icon with its menu, and events broadcast to every window's page. A real layer wraps the
// toolkit; the fake (tests/support/fake_platform/fake_desktop.h) runs the same loop in-process.
//
// Windows show the program's pages in web views served by the WebViewHost set on the
// desktop (platform/web_view.h); the desktop delivers the host's messages to the pages.
//
// Threads: post(), request_exit(), broadcast() and deliver() may be called from any
// thread. run() is called once, on the thread that becomes the main thread; every other
// call is made on the main thread only (from a posted task or a callback of the loop).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web_view.h"
#include "support/result.h"

namespace quorbel::platform {

// A window's options. Sizes and positions are logical pixels; without x/y the system
// places the window.
struct WindowOptions {
  std::string label;
  std::string page;  // path of the program's own page, e.g. "/history.html"
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x;
  std::optional<double> y;
  bool resizable = true;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus = true;    // takes the keyboard focus when shown
  bool visible = true;  // shown when built; a hidden window waits for show_window
  // Shown above the other windows directly, as menus and tooltips are, outside the window
  // manager's hands: its map never waits on the manager, which does not stack it either.
  bool overlay = false;

  bool operator==(const WindowOptions&) const = default;
};

// A window's position in physical pixels (logical position times the scale).
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const PhysicalPosition&) const = default;
};

struct Monitor {
  std::uint32_t physical_width = 0;
  double scale = 1.0;

  bool operator==(const Monitor&) const = default;
};

struct TrayItem {
  std::string id;
  std::string text;
  bool enabled = true;

  bool operator==(const TrayItem&) const = default;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle };
enum class ButtonState : std::uint8_t { Up, Down };

struct TrayIconEvent {
  enum class Kind : std::uint8_t { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;

  bool operator==(const TrayIconEvent&) const = default;
};

// The tray icon with its menu; both handlers run on the main thread.
struct Tray {
  std::vector<std::uint8_t> icon;  // 8-bit RGBA pixels, rows top to bottom
  int icon_width = 0;
  int icon_height = 0;
  std::vector<TrayItem> items;
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

// One event of the running loop, handed to the run-event handler on the main thread.
// Ready comes once, before any posted task runs. For ExitRequested the handler may set
// `prevent_exit` to keep the loop running. Exit comes last, when the loop ends.
struct RunEvent {
  enum class Kind : std::uint8_t { Ready, ExitRequested, Exit };
  Kind kind = Kind::Ready;
  int code = 0;
  bool prevent_exit = false;
};

using RunEventHandler = std::function<void(RunEvent&)>;

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Queues a task for the main thread; tasks run in posting order. Fails once the loop
  // has ended ("event loop closed").
  virtual Status post(std::function<void()> task) = 0;

  // Runs the event loop on the calling thread until an exit request is not prevented or
  // the process restarts; returns the exit code.
  virtual int run(RunEventHandler on_event) = 0;

  // Raises an exit request with this code (after the tasks already queued); the
  // run-event handler may prevent it. Closing the last window raises one as well.
  virtual void request_exit(int code) = 0;

  // Restarts the process at once, without an exit request.
  virtual void restart() = 0;

  // The host every window's web view is served from and calls into. Set before the first
  // window is built; null detaches it. The host must stay until it is detached.
  virtual void set_web_view_host(WebViewHost* host) = 0;

  // Windows by label, one window to a label: building fails when a window has the label
  // already. The rule's texts are platform/window_label.h's, the same on every layer.
  virtual Status build_window(const WindowOptions& window) = 0;
  virtual bool window_exists(std::string_view label) const = 0;
  virtual Status focus_window(std::string_view label) = 0;
  virtual Status close_window(std::string_view label) = 0;
  // Shows or hides the window; its page keeps running while hidden. A window shown is
  // not given the focus unless it was built to take it.
  virtual Status show_window(std::string_view label) = 0;
  virtual Status hide_window(std::string_view label) = 0;
  // False without such a window.
  virtual bool window_visible(std::string_view label) const = 0;
  // Runs `callback` on the main thread once the page of the window with this label has
  // finished loading; never when the window closes first.
  virtual void when_page_loaded(std::string_view label, std::function<void()> callback) = 0;

  // Window geometry: the outer position of the window in physical pixels, moving it, and
  // the scale of the monitor it is on. The real desktop fails when no window has the
  // label; the fake answers for placed windows and gives every label the monitor's scale.
  virtual Result<PhysicalPosition> outer_position(std::string_view label) const = 0;
  virtual Status set_position(std::string_view label, PhysicalPosition position) = 0;
  virtual Result<double> scale_factor(std::string_view label) const = 0;

  // The primary monitor, none when the system reports none.
  virtual Result<std::optional<Monitor>> primary_monitor() const = 0;

  // Shows the tray icon with its menu; it stays for the life of the process.
  virtual Status set_tray(Tray tray) = 0;

  // Sends an event with a JSON payload text to every window's page (through the web
  // view host's listeners).
  virtual Status broadcast(std::string_view event, std::string_view payload_json) = 0;

  // Hands a JSON message to the callback number `callback` that the page of window
  // `label` registered.
  virtual Status deliver(std::string_view label, std::uint64_t callback,
                         std::string_view message_json) = 0;
};

}  // namespace quorbel::platform
