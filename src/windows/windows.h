// The program's two windows, the tray handlers and the second launch. The main window
// ("history") holds every view of the interface; the recording indicator ("indicator")
// is a small borderless strip at the top centre of the primary monitor while a recording
// runs: built once, hidden, and shown for each recording, since building its page takes
// seconds on a busy machine. Windows are built, focused and closed on the main thread only: the
// operations below post a task there and return at once, so requests from any thread run one after
// another in posting order.
//
// Threads: open_history_window, open_settings_view, show_indicator and hide_indicator may
// be called from any thread. Everything else runs on the main thread (as a posted task or
// a callback of the desktop).
#pragma once

#include <string>
#include <string_view>

#include "framework/app_handle.h"
#include "platform/desktop.h"
#include "platform/single_instance.h"
#include "support/result.h"

namespace quorbel::windows {

inline constexpr std::string_view kHistoryLabel = "history";
inline constexpr std::string_view kHistoryPage = "/history.html";
inline constexpr std::string_view kIndicatorLabel = "indicator";
inline constexpr std::string_view kIndicatorPage = "/indicator.html";
inline constexpr std::string_view kWindowTitle = "Quorbel";
inline constexpr double kHistoryWidth = 1240;
inline constexpr double kHistoryHeight = 760;
inline constexpr double kIndicatorWidth = 230;
inline constexpr double kIndicatorHeight = 40;
inline constexpr double kIndicatorTop = 24;

// The indicator's window: 230 x 40 logical pixels, centred horizontally on the primary
// monitor (its offset on the virtual desktop is not added), 24 pixels from the top; not
// resizable, transparent, undecorated, always on top, outside the taskbar, never taking
// the keyboard focus; an overlay, shown without waiting on the window manager.
platform::WindowOptions indicator_window_options(const platform::Monitor& monitor);

// Posts open_or_focus_window for the main window. Fails with the desktop's text when the
// task cannot be posted.
Status open_history_window(const AppHandle& app);

// Opens or focuses the main window and sends "nav-to" "settings" to every page at once
// (before the window task has run; a failed send is ignored). When the task has to
// create the window, its page cannot have heard that event, so "nav-to" "settings" is
// sent again then; the page host holds it until the new page's listeners are in place.
// Fails, sending nothing, when posting fails.
Status open_settings_view(const AppHandle& app);

// Posts the build of the indicator, hidden, so that a recording's first moments show it
// at once; fails with the desktop's text when posting fails.
Status prepare_indicator(const AppHandle& app);

// Posts open_indicator_window; fails with the desktop's text when posting fails.
Status show_indicator(const AppHandle& app);

// Posts close_indicator_window; a failure to post is ignored.
void hide_indicator(const AppHandle& app);

// -- main-thread tasks --

// Focuses the window with this label when it exists (a refused focus is ignored), else
// builds it with the page, title and inner size and the desktop's other defaults.
void open_or_focus_window(const AppHandle& app, std::string_view label, std::string_view page,
                          std::string_view title, double width, double height);

// Builds the indicator hidden unless it exists; false (logged) when the desktop reports
// no primary monitor or the build fails. Its page then loads and waits.
bool build_hidden_indicator(const AppHandle& app);

// Shows the indicator unless it is already shown: built first when it does not exist,
// placed at the top centre of the primary monitor of now. Logs and gives up when the desktop
// reports no primary monitor or the build fails.
void open_indicator_window(const AppHandle& app);

// Hides the indicator when it is shown (its page then returns to rest by itself, ready
// for the next show); otherwise does nothing and logs nothing.
void close_indicator_window(const AppHandle& app);

// -- desktop callbacks --

// "quit" sets the quit flag and asks to exit with 0; "history" opens the main window,
// "settings" the Settings view (errors ignored); any other id does nothing.
void on_tray_menu_event(const AppHandle& app, std::string_view item_id);

// The left button's release opens the main window; every other tray event does nothing.
void on_tray_icon_event(const AppHandle& app, const platform::TrayIconEvent& event);

// Another launch of the program brings this copy's main window forward; its command line
// and working folder are not used.
void on_second_instance(const AppHandle& app, const platform::Launch& launch);

}  // namespace quorbel::windows
