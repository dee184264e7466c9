// System-wide hotkeys: register a combination under an id and receive its presses and
// releases. Auto-repeat never produces extra presses: a held combination gives one
// Pressed and, when let go, one Released.
//
// Threads: the service is created on the main thread, and register/unregister are called
// there. next_event() is called by one other thread (the forwarder) and blocks;
// shut_down() may be called from any thread and is how its owner ends that wait.
#pragma once

#include <cstdint>

#include "support/result.h"

namespace quorbel::platform {

// Modifier bits of a combination.
enum Modifier : std::uint32_t {
  kShift = 1u << 0,
  kControl = 1u << 1,
  kAlt = 1u << 2,
  kSuper = 1u << 3,
};

// `key_code` uses the virtual-key numbering ('A'..'Z' = 0x41..0x5A, '0'..'9' = 0x30..0x39,
// F1 = 0x70, PageUp = 0x21, PageDown = 0x22, ...); a real layer maps it to its own codes.
struct HotkeyCombo {
  std::uint32_t modifiers = 0;
  std::uint32_t key_code = 0;

  bool operator==(const HotkeyCombo&) const = default;
};

enum class HotkeyState : std::uint8_t { Pressed, Released };

struct HotkeyEvent {
  std::uint32_t id = 0;
  HotkeyState state = HotkeyState::Pressed;

  bool operator==(const HotkeyEvent&) const = default;
};

class Hotkeys {
 public:
  virtual ~Hotkeys() = default;

  // Fails when the combination is taken or the id is in use.
  virtual Status register_hotkey(std::uint32_t id, HotkeyCombo combo) = 0;
  // Fails when no hotkey has this id.
  virtual Status unregister_hotkey(std::uint32_t id) = 0;

  // Blocks until a registered hotkey is pressed or released. An error means the service
  // has shut down and no further event will come.
  virtual Result<HotkeyEvent> next_event() = 0;

  // Ends the service: a next_event() waiting now returns its error promptly, as does
  // every later one. Safe to call repeatedly.
  virtual void shut_down() = 0;
};

}  // namespace quorbel::platform
