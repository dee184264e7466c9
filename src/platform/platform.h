// The bundle of platform facilities one running program uses. Whoever starts the program
// (start-up, or a test over the fakes) owns the facilities and hands this bundle, which
// only refers to them, to the framework.
//
// Threads: the bundle itself is immutable; each facility says which of its calls are
// thread-safe. create_hotkeys must be called on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/audio_input.h"
#include "platform/audio_output.h"
#include "platform/autostart.h"
#include "platform/browser.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/hotkeys.h"
#include "platform/keyboard.h"
#include "platform/single_instance.h"
#include "platform/window_titles.h"
#include "support/result.h"

namespace quorbel::platform {

using HotkeysFactory = std::function<Result<std::shared_ptr<Hotkeys>>()>;

// Where no portal binds the hotkeys in a Wayland session, the desktop's own key bindings
// drive dictation by running this program's remote-control command; Settings shows how.
struct RemoteHotkeys {
  // "gnome", "sway", "hyprland", "river", or "wayland" for another compositor; empty when
  // the hotkeys reach every window without it.
  std::string desktop;
  // The program the bindings run, as an absolute path.
  std::string program;
  // How far the typing reaches, in the words Settings shows beside the bindings.
  std::string typing;

  bool operator==(const RemoteHotkeys&) const = default;
};

struct Platform {
  Desktop& desktop;
  SingleInstance& single_instance;
  Keyboard& keyboard;
  Clipboard& clipboard;
  AudioInput& audio_input;
  AudioOutput& audio_output;
  WindowTitles& window_titles;
  CredentialStore& credentials;
  Autostart& autostart;
  Browser& browser;
  Dialogs& dialogs;
  Clock& clock;
  // Creates the hotkey service; fails when the system offers none.
  HotkeysFactory create_hotkeys;
  // What the hotkeys and the typing cannot do on this desktop, in the words Settings shows
  // under the hotkeys ("hotkeys and typing only reach X11 windows in this Wayland
  // session"); empty when both reach every window.
  std::string hotkey_notice;
  RemoteHotkeys remote_hotkeys;
};

}  // namespace quorbel::platform
