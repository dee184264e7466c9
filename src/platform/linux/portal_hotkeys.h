// System-wide hotkeys through the desktop's GlobalShortcuts portal, for Wayland sessions
// where an X11 grab sees keys only while an X11 window has the focus. The registered
// combinations are bound together in one portal session, each under its id (in decimal) with
// its combination as the preferred trigger; the desktop may assign another trigger, and the
// one it reports is logged. A portal session binds only once, so a changed set is bound in a
// new session that replaces the old one once the desktop has bound it; until then (and when
// the desktop refuses) the old session's hotkeys that are still registered keep working. The calls
// of one main-loop turn (a rebind's unregistrations and registrations) are bound together once the
// turn is over, so the desktop asks about the new set once. Activated and Deactivated of the
// current session become Pressed and Released; signals of other sessions are ignored.
//
// Binding is asynchronous: register_hotkey refuses what it can tell at once (texts as on
// X11) and the desktop's later refusal is logged, after which the program runs on without
// those hotkeys until the next registration change binds again.
//
// Threads: create, register_hotkey and unregister_hotkey on the main thread, whose main
// context runs the portal calls; next_event on one other thread; shut_down from any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/hotkeys.h"
#include "support/result.h"

namespace quorbel::platform {

// The trigger of a combination in the portal's shortcut syntax: the modifiers CTRL, ALT,
// SHIFT, LOGO in that order, then the key's keysym name ("CTRL+SHIFT+a", "Page_Up"); empty
// when the key is none a hotkey may use.
std::string portal_trigger(HotkeyCombo combo);

class PortalHotkeys final : public Hotkeys {
 public:
  struct State;
  explicit PortalHotkeys(std::shared_ptr<State> state);
  ~PortalHotkeys() override;

  Status register_hotkey(std::uint32_t id, HotkeyCombo combo) override;
  Status unregister_hotkey(std::uint32_t id) override;
  Result<HotkeyEvent> next_event() override;
  void shut_down() override;

 private:
  std::shared_ptr<State> s_;
};

// Subscribes to the portal's shortcut signals on the session bus; fails when the bus cannot
// be reached. Whether the portal offers GlobalShortcuts is asked beforehand (see
// desktop_input). Fits HotkeysFactory.
Result<std::shared_ptr<Hotkeys>> create_portal_hotkeys();

}  // namespace quorbel::platform
