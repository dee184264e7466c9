/*
 * Opens, focuses, shows and hides the program's windows, and turns tray clicks and second launches
 * into those same actions. Requests from other threads become posted tasks, and the tasks ask the
 * desktop by label what exists or is visible instead of keeping state here. The main window is
 * built on demand, while the indicator is built hidden, then placed and shown for each use, and
 * hiding keeps it for the next one.
 */
#include "windows/windows.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>

#include "framework/quit_flag.h"
#include "support/log.h"

namespace quorbel::windows {

namespace {

constexpr std::string_view kTarget = "merlisk::ipc";
constexpr std::string_view kNavEvent = "nav-to";
// The quotes belong to the payload, which is a JSON string and not bare text.
constexpr std::string_view kSettingsPayload = "\"settings\"";

// Tells a window that was already there from one just built, which decides whether an event must
// be sent to its page again.
enum class WindowOutcome { Focused, Opened, Failed };

WindowOutcome open_or_focus(const AppHandle& app, std::string_view label, std::string_view page,
                            std::string_view title, double width, double height) {
  platform::Desktop& desktop = app.desktop();
  // The label alone identifies a window: when one exists, the page, title and size passed in are
  // ignored. A refused focus still counts as Focused.
  if (desktop.window_exists(label)) {
    (void)desktop.focus_window(label);
    log::debug(kTarget, fmt::format("focused existing window: {}", label));
    return WindowOutcome::Focused;
  }
  platform::WindowOptions window;
  window.label = std::string(label);
  window.page = std::string(page);
  window.title = std::string(title);
  window.width = width;
  window.height = height;
  if (Status built = desktop.build_window(window); !built) {
    log::error(kTarget, fmt::format("failed to open window: {}", label),
               {{"e", built.error_text()}});
    return WindowOutcome::Failed;
  }
  log::info(kTarget, fmt::format("opened window: {}", label));
  return WindowOutcome::Opened;
}

WindowOutcome open_or_focus_history(const AppHandle& app) {
  return open_or_focus(app, kHistoryLabel, kHistoryPage, kWindowTitle, kHistoryWidth,
                       kHistoryHeight);
}

}  // namespace

platform::WindowOptions indicator_window_options(const platform::Monitor& monitor) {
  platform::WindowOptions window;
  window.label = std::string(kIndicatorLabel);
  window.page = std::string(kIndicatorPage);
  window.title = std::string(kWindowTitle);
  window.width = kIndicatorWidth;
  window.height = kIndicatorHeight;
  // The physical width is divided by the scale first, because the indicator's width is in logical
  // pixels. A monitor 3840 wide at scale 2 is 1920 logical, so x = (1920 - 230) / 2 = 845.
  window.x = (static_cast<double>(monitor.physical_width) / monitor.scale - kIndicatorWidth) / 2;
  window.y = kIndicatorTop;
  window.resizable = false;
  window.transparent = true;
  window.decorations = false;
  window.always_on_top = true;
  window.skip_taskbar = true;
  window.focus = false;
  // Shown at once at a key press, whatever the window manager is busy with.
  window.overlay = true;
  return window;
}

Status open_history_window(const AppHandle& app) {
  // The task holds its own copy of `app`, since it may run after this call has returned and the
  // caller's reference is gone.
  return app.post([app] { (void)open_or_focus_history(app); });
}

Status open_settings_view(const AppHandle& app) {
  Status posted = app.post([app] {
    // Only a window built by this task needs the second event. A focused one already had its page
    // when the first was sent, and a failed build left no page to tell.
    if (open_or_focus_history(app) != WindowOutcome::Opened) return;
    // The new page has no listeners yet: the event waits until it says they are in place.
    (void)app.emit(kNavEvent, std::string(kSettingsPayload));
  });
  // Checked before the direct send below, so that no page switches to Settings when the window
  // task was not queued.
  if (!posted) return posted;
  (void)app.emit(kNavEvent, std::string(kSettingsPayload));
  return ok_status();
}

Status show_indicator(const AppHandle& app) {
  return app.post([app] { open_indicator_window(app); });
}

void hide_indicator(const AppHandle& app) {
  (void)app.post([app] { close_indicator_window(app); });
}

void open_or_focus_window(const AppHandle& app, std::string_view label, std::string_view page,
                          std::string_view title, double width, double height) {
  (void)open_or_focus(app, label, page, title, width, height);
}

Status prepare_indicator(const AppHandle& app) {
  return app.post([app] { (void)build_hidden_indicator(app); });
}

bool build_hidden_indicator(const AppHandle& app) {
  platform::Desktop& desktop = app.desktop();
  // True for a hidden and a shown indicator alike, so preparing it twice, or preparing and then
  // showing it, never builds a second one.
  if (desktop.window_exists(kIndicatorLabel)) return true;
  Result<std::optional<platform::Monitor>> monitor = desktop.primary_monitor();
  // A failed query and a successful one that found no monitor end the same way, and nothing is
  // built.
  if (!monitor || !monitor->has_value()) {
    log::error(kTarget, "no primary monitor");
    return false;
  }
  platform::WindowOptions window = indicator_window_options(**monitor);
  // The only change to the shared options: the window stays out of sight until
  // open_indicator_window has placed it.
  window.visible = false;
  if (Status built = desktop.build_window(window); !built) {
    log::error(kTarget, "failed to build indicator window", {{"e", built.error_text()}});
    return false;
  }
  log::debug(kTarget, "indicator window built");
  return true;
}

void open_indicator_window(const AppHandle& app) {
  platform::Desktop& desktop = app.desktop();
  // Tested before anything else, so a repeated show leaves the strip where it is, even if the user
  // has dragged it.
  if (desktop.window_visible(kIndicatorLabel)) {
    log::debug(kTarget, "indicator window already open");
    return;
  }
  // Returns at once when prepare_indicator's task has already built the window. Otherwise the
  // build happens here, and its failure is already logged.
  if (!build_hidden_indicator(app)) return;
  // Placed at each show: the monitor may have changed since, or the user dragged it.
  Result<std::optional<platform::Monitor>> monitor = desktop.primary_monitor();
  if (!monitor || !monitor->has_value()) {
    log::error(kTarget, "no primary monitor");
    return;
  }
  // Only x and y are used from these options, as the window already exists. They are logical, so
  // they are scaled back to physical pixels and rounded: at scale 2, x 845 becomes 1690 and y 24
  // becomes 48. Placing comes before showing, so the strip does not appear at its old spot first.
  const platform::WindowOptions window = indicator_window_options(**monitor);
  const double scale = (*monitor)->scale > 0 ? (*monitor)->scale : 1.0;
  (void)desktop.set_position(kIndicatorLabel,
                             {static_cast<std::int32_t>(std::lround(*window.x * scale)),
                              static_cast<std::int32_t>(std::lround(*window.y * scale))});
  if (Status shown = desktop.show_window(kIndicatorLabel); !shown) {
    log::error(kTarget, "failed to show indicator window", {{"e", shown.error_text()}});
    return;
  }
  log::info(kTarget, "indicator window opened");
}

void close_indicator_window(const AppHandle& app) {
  platform::Desktop& desktop = app.desktop();
  // A hide without a matching show ends here, as does one for an indicator that was built but
  // never shown.
  if (!desktop.window_visible(kIndicatorLabel)) return;
  // Hidden, its page returns to rest by itself (meter empty, clock at zero), so the next
  // show starts from there.
  (void)desktop.hide_window(kIndicatorLabel);
  log::info(kTarget, "indicator window closed");
}

void on_tray_menu_event(const AppHandle& app, std::string_view item_id) {
  // The quit flag is set before the exit is requested, so code that runs during the exit already
  // finds it set.
  if (item_id == "quit") {
    (void)set_quit_requested();
    app.request_exit(0);
  } else if (item_id == "history") {
    (void)open_history_window(app);
  } else if (item_id == "settings") {
    (void)open_settings_view(app);
  }
}

void on_tray_icon_event(const AppHandle& app, const platform::TrayIconEvent& event) {
  // A click arrives as a press and a release. Acting on the release alone opens the window once
  // per click.
  if (event.kind == platform::TrayIconEvent::Kind::Click &&
      event.button == platform::MouseButton::Left && event.state == platform::ButtonState::Up) {
    (void)open_history_window(app);
  }
}

void on_second_instance(const AppHandle& app, const platform::Launch&) {
  (void)open_history_window(app);
}

}  // namespace quorbel::windows
