// The combinations a hotkey service has registered, each with its key in the system's own
// codes, and which of them are held, as the X11 and Win32 layers keep them: a held
// combination gives one Pressed however often its key repeats, and one Released.
//
// Threads: none of its own; its owner guards it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/hotkeys.h"
#include "support/result.h"

namespace quorbel::platform {

// The refusal of a key code that is none of those a hotkey may use.
Status not_a_hotkey_key(std::uint32_t key_code);

class HotkeyBindings {
 public:
  struct Binding {
    HotkeyCombo combo;
    std::uint32_t key = 0;  // the system's code of combo.key_code
  };

  // Refuses an id in use or a combination registered already.
  Status check_free(std::uint32_t id, HotkeyCombo combo) const;
  void add(std::uint32_t id, Binding binding);
  // Forgets the hotkey, held or not, without a release; fails when no hotkey has the id.
  Status remove(std::uint32_t id);
  void clear();
  const std::map<std::uint32_t, Binding>& all() const { return bindings_; }

  // The key went down with exactly these modifiers (Modifier bits): the first combination
  // of the two is pressed, unless it is held already (the key's auto-repeat).
  std::optional<HotkeyEvent> press(std::uint32_t key, std::uint32_t modifiers);
  // The key went up: each held combination of it is released, whatever modifiers are
  // still down.
  std::vector<HotkeyEvent> release_key(std::uint32_t key);
  // Only these modifiers are down now: each held combination that needs another one is
  // released.
  std::vector<HotkeyEvent> release_without(std::uint32_t modifiers_down);

 private:
  std::map<std::uint32_t, Binding> bindings_;
  std::set<std::uint32_t> held_;
};

}  // namespace quorbel::platform
