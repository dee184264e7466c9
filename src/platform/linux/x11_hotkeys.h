// System-wide hotkeys on X11: passive key grabs on the root window of a connection of
// their own. Every combination is grabbed with each lock-mask variant (none, Caps Lock,
// Num Lock, both) so the lock keys do not hide it; detectable auto-repeat, and the held
// set, turn a held key into one press and one release. A combination grabbed by another
// program is refused by the X server, and that refusal is the registration's error.
//
// Threads: create_x11_hotkeys, register_hotkey and unregister_hotkey on the main thread
// (they change the process's X error handler there); next_event on one other thread;
// shut_down from any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/hotkeys.h"
#include "support/result.h"

namespace quorbel::platform {

// The X keysym of a key in the virtual-key numbering of HotkeyCombo::key_code, 0 when the
// key is none of those a hotkey may use.
std::uint32_t hotkey_keysym(std::uint32_t key_code);

class X11Hotkeys final : public Hotkeys {
 public:
  struct State;
  explicit X11Hotkeys(std::unique_ptr<State> state);
  ~X11Hotkeys() override;

  Status register_hotkey(std::uint32_t id, HotkeyCombo combo) override;
  Status unregister_hotkey(std::uint32_t id) override;
  Result<HotkeyEvent> next_event() override;
  // Later registrations fail too.
  void shut_down() override;

 private:
  std::unique_ptr<State> s_;
};

// Opens the service's own connection to the display in DISPLAY; fails when there is none.
// Fits HotkeysFactory.
Result<std::shared_ptr<Hotkeys>> create_x11_hotkeys();

}  // namespace quorbel::platform
