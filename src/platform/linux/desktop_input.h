// The one place that decides what carries hotkeys and typing on this desktop. On X11: an
// X11 key grab and XTest. In a Wayland session, where those reach only X11 windows: the
// desktop portals where the desktop offers them (GlobalShortcuts for hotkeys, RemoteDesktop
// with a keyboard for typing); for typing on a compositor with the virtual keyboard
// protocol, `wtype` where no X11 window has the focus; else the X11 path with one warning
// each saying so. Without the shortcuts portal, the desktop's own key bindings can run the
// remote-control command: `remote_hotkeys` names the desktop Settings explains it for.
//
// Threads: the main thread, once at start.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/platform.h"
#include "support/result.h"

namespace quorbel::platform {

struct DesktopInput {
  HotkeysFactory create_hotkeys;
  std::unique_ptr<Keyboard> keyboard;
  // What the hotkeys and the typing cannot do here, as Settings shows it under the
  // hotkeys; empty when both reach every window.
  std::string hotkey_notice;
  RemoteHotkeys remote_hotkeys;
};

// The notices: "hotkeys only reach X11 windows in this Wayland session", "typing only
// reaches X11 windows in this Wayland session", and "hotkeys and typing only reach X11
// windows in this Wayland session" when neither has a portal.
extern const char* const kX11HotkeysNotice;
extern const char* const kX11TypingNotice;
extern const char* const kX11HotkeysAndTypingNotice;

// The desktop whose key bindings Settings explains, from XDG_CURRENT_DESKTOP (a list
// separated by ":", any case): "gnome", "sway", "hyprland", "river", else "wayland".
std::string binding_desktop(std::string_view current_desktop);

// Fails when typing has no way at all: no XTest on the X display and no remote desktop
// portal. `data_folder` keeps the remote keyboard's restore token.
Result<DesktopInput> choose_desktop_input(const std::filesystem::path& data_folder);

}  // namespace quorbel::platform
