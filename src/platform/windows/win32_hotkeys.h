// System-wide hotkeys on Win32. RegisterHotKey (MOD_NOREPEAT) claims each combination, so
// one another program holds is refused, and keeps its keys from the focused window; the
// presses and releases come from a low-level keyboard hook, because a registered hotkey
// reports no release. A held combination gives one Pressed; letting go of its key or of
// one of its modifiers gives one Released.
//
// The hook and the hotkey window live on a thread of the service's own with its own
// message loop: a low-level hook delays every key of the session until it returns, and
// the system drops a hook that keeps it waiting, so it must not wait behind the main
// thread's work (a dialog, a long task). register/unregister hand their call to that
// thread and wait for its answer.
//
// Threads: as platform::Hotkeys: create and register/unregister on the main thread (any
// one thread), next_event on one other thread, shut_down from any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/hotkeys.h"
#include "support/result.h"

namespace quorbel::platform::windows_desktop {

// The Win32 virtual key of HotkeyCombo::key_code (the same numbering), 0 when the key is
// none of those a hotkey may use.
std::uint32_t hotkey_virtual_key(std::uint32_t key_code);
// The MOD_* flags of Modifier bits.
unsigned hotkey_win32_modifiers(std::uint32_t modifiers);

class Win32Hotkeys final : public Hotkeys {
 public:
  struct State;
  explicit Win32Hotkeys(std::shared_ptr<State> state);
  ~Win32Hotkeys() override;

  Status register_hotkey(std::uint32_t id, HotkeyCombo combo) override;
  Status unregister_hotkey(std::uint32_t id) override;
  Result<HotkeyEvent> next_event() override;
  // Later registrations fail too; the hook goes.
  void shut_down() override;

 private:
  std::shared_ptr<State> s_;
};

// Starts the service's thread with its window and hook; fails when either cannot be made.
// Fits HotkeysFactory.
Result<std::shared_ptr<Hotkeys>> create_win32_hotkeys();

}  // namespace quorbel::platform::windows_desktop
