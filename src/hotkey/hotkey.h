// A hotkey as the user writes it in the settings ("Ctrl+Shift+KeyA", "PageUp") and as
// it is registered: a set of modifiers, one key and a 32-bit id derived from the two.
// The grammar: parts joined by "+", white space around a part ignored, empty parts
// dropped, the last part the key, every earlier part a modifier; names match exactly,
// case included. Keys are the W3C UI Events `code` names of the 70 keys below, no
// others; the settings page offers exactly this set.
//
// Everything here is pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/hotkeys.h"

namespace quorbel::hotkey {

// Modifiers are the platform's bits: "Ctrl"/"Control" kControl, "Alt" kAlt, "Shift"
// kShift, "Win"/"Meta"/"Super" kSuper (the Windows key).
inline constexpr std::uint32_t kNoModifier = 0;

enum class KeyCode : std::uint8_t {
  KeyA,
  KeyB,
  KeyC,
  KeyD,
  KeyE,
  KeyF,
  KeyG,
  KeyH,
  KeyI,
  KeyJ,
  KeyK,
  KeyL,
  KeyM,
  KeyN,
  KeyO,
  KeyP,
  KeyQ,
  KeyR,
  KeyS,
  KeyT,
  KeyU,
  KeyV,
  KeyW,
  KeyX,
  KeyY,
  KeyZ,
  Digit0,
  Digit1,
  Digit2,
  Digit3,
  Digit4,
  Digit5,
  Digit6,
  Digit7,
  Digit8,
  Digit9,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Space,
  Enter,
  Tab,
  Pause,
  ScrollLock,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  Backquote,
  Backslash,
  BracketLeft,
  BracketRight,
  Comma,
  Equal,
  Minus,
  Period,
  Quote,
  Semicolon,
  Slash,
};

inline constexpr int kKeyCodeCount = 70;

// The key's `code` name ("KeyA", "PageUp").
std::string_view key_code_name(KeyCode code);
// The key whose `code` name is exactly `name`, if it is one of the 70.
std::optional<KeyCode> key_code_from_name(std::string_view name);

// The platform's key code (virtual-key numbering) of a key.
std::uint32_t key_code_vk(KeyCode code);

// The id of a combination: equal combinations have equal ids, different ones differ,
// and no combination has the id 0.
std::uint32_t hotkey_id(std::uint32_t modifiers, KeyCode key);

struct Hotkey {
  std::uint32_t modifiers = kNoModifier;  // platform::Modifier bits
  KeyCode key = KeyCode::PageUp;

  std::uint32_t id() const { return hotkey_id(modifiers, key); }
  platform::HotkeyCombo combo() const { return {modifiers, key_code_vk(key)}; }
  friend constexpr bool operator==(const Hotkey&, const Hotkey&) = default;
};

// The hotkey a text describes, or nothing when it breaks the grammar.
std::optional<Hotkey> parse_hotkey(std::string_view text);

// What a push-to-talk or toggle text that gives no hotkey stands for.
inline constexpr Hotkey kPushToTalkFallback{kNoModifier, KeyCode::PageUp};
inline constexpr Hotkey kToggleFallback{kNoModifier, KeyCode::PageDown};

// parse_hotkey, else the fallback. The fallback is silent: no log line, and the
// settings text stays as the user wrote it.
Hotkey parse_push_to_talk(std::string_view text);
Hotkey parse_toggle(std::string_view text);

}  // namespace quorbel::hotkey
