/*
 * Turns hotkey text into modifier bits and a key, and those into a numeric id. Two tables indexed
 * by KeyCode give each key its name and its virtual-key code, so their order must match the
 * enum's. Parsing splits the text at "+", looks modifiers up in a small alias table and the key in
 * the name table, and the two settings parsers put a fixed hotkey in place of text that fails.
 */
#include "hotkey/hotkey.h"

#include <array>
#include <cstddef>

#include "support/text.h"

namespace quorbel::hotkey {

namespace {

// In KeyCode order.
constexpr std::array<std::string_view, kKeyCodeCount> kKeyNames = {
    "KeyA",     "KeyB",   "KeyC",   "KeyD",       "KeyE",      "KeyF",        "KeyG",
    "KeyH",     "KeyI",   "KeyJ",   "KeyK",       "KeyL",      "KeyM",        "KeyN",
    "KeyO",     "KeyP",   "KeyQ",   "KeyR",       "KeyS",      "KeyT",        "KeyU",
    "KeyV",     "KeyW",   "KeyX",   "KeyY",       "KeyZ",      "Digit0",      "Digit1",
    "Digit2",   "Digit3", "Digit4", "Digit5",     "Digit6",    "Digit7",      "Digit8",
    "Digit9",   "F1",     "F2",     "F3",         "F4",        "F5",          "F6",
    "F7",       "F8",     "F9",     "F10",        "F11",       "F12",         "Space",
    "Enter",    "Tab",    "Pause",  "ScrollLock", "Home",      "End",         "PageUp",
    "PageDown", "Insert", "Delete", "Backquote",  "Backslash", "BracketLeft", "BracketRight",
    "Comma",    "Equal",  "Minus",  "Period",     "Quote",     "Semicolon",   "Slash",
};
// Too few names would leave empty views at the end of the array and fail here. Two names swapped
// further up would pass unnoticed.
static_assert(kKeyNames.back() == "Slash");

// Virtual-key codes, in KeyCode order.
constexpr std::array<std::uint8_t, kKeyCodeCount> kVirtualKeys = {
    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50,
    0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35,
    0x36, 0x37, 0x38, 0x39, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B,
    0x20, 0x0D, 0x09, 0x13, 0x91,              // Space Enter Tab Pause
                                               // ScrollLock
    0x24, 0x23, 0x21, 0x22, 0x2D, 0x2E,        // Home End PageUp PageDown Insert Delete
    0xC0, 0xDC, 0xDB, 0xDD, 0xBC, 0xBB, 0xBD,  // ` \ [ ] , = -
    0xBE, 0xDE, 0xBA, 0xBF,                    // . ' ; /
};

struct ModifierName {
  std::string_view name;
  std::uint32_t bit;
};
// Several names share one bit, so "Win+KeyA" and "Super+KeyA" parse to equal hotkeys with equal
// ids.
constexpr ModifierName kModifierNames[] = {
    {"Ctrl", platform::kControl}, {"Control", platform::kControl}, {"Alt", platform::kAlt},
    {"Shift", platform::kShift},  {"Win", platform::kSuper},       {"Meta", platform::kSuper},
    {"Super", platform::kSuper},
};

std::optional<std::uint32_t> modifier_from_name(std::string_view name) {
  for (const auto& m : kModifierNames) {
    if (m.name == name) return m.bit;
  }
  return std::nullopt;
}

}  // namespace

std::string_view key_code_name(KeyCode code) {
  const auto i = static_cast<std::size_t>(code);
  return i < kKeyNames.size() ? kKeyNames[i] : std::string_view();
}

std::uint32_t key_code_vk(KeyCode code) {
  const auto i = static_cast<std::size_t>(code);
  return i < kVirtualKeys.size() ? kVirtualKeys[i] : 0;
}

// PageUp is 0x21, so without modifiers its id is 0x21, and modifier bits m give m * 256 + 0x21.
// Bits of m above the lowest 24 would be shifted out.
std::uint32_t hotkey_id(std::uint32_t modifiers, KeyCode key) {
  // Modifier bits above the 8-bit key code; every key code is non-zero.
  return (modifiers << 8) | key_code_vk(key);
}

std::optional<KeyCode> key_code_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kKeyNames.size(); ++i) {
    // The index is the enum value because the names stand in KeyCode order.
    if (kKeyNames[i] == name) return static_cast<KeyCode>(i);
  }
  return std::nullopt;
}

// For "Ctrl+ +KeyA", "Ctrl" becomes pending, the blank part is skipped, and "KeyA" forces "Ctrl"
// to be checked as a modifier. The loop ends with "KeyA" pending, which is then looked up as the
// key.
std::optional<Hotkey> parse_hotkey(std::string_view text) {
  // Collect the non-empty trimmed parts; only the last one can be the key, so each
  // earlier part is checked as a modifier as soon as the next one turns up.
  std::uint32_t modifiers = kNoModifier;
  std::optional<std::string_view> pending;
  std::size_t pos = 0;
  while (true) {
    const std::size_t plus = text.find('+', pos);
    const std::string_view part = text::trim_view(
        text.substr(pos, plus == std::string_view::npos ? std::string_view::npos : plus - pos));
    if (!part.empty()) {
      if (pending) {
        const auto bit = modifier_from_name(*pending);
        if (!bit) return std::nullopt;
        // A repeated modifier changes nothing, as its bit is already set.
        modifiers |= *bit;
      }
      pending = part;
    }
    if (plus == std::string_view::npos) break;
    // After a trailing "+", pos equals the text's length, which substr accepts; the empty part is
    // dropped, so "KeyA+" means "KeyA".
    pos = plus + 1;
  }
  // Nothing is pending when every part was blank, as in "" or "+".
  if (!pending) return std::nullopt;
  const auto key = key_code_from_name(*pending);
  if (!key) return std::nullopt;
  return Hotkey{modifiers, *key};
}

// The fallback replaces the whole hotkey: "Ctrl+Foo" gives plain PageUp, not Ctrl with PageUp.
Hotkey parse_push_to_talk(std::string_view text) {
  return parse_hotkey(text).value_or(kPushToTalkFallback);
}

Hotkey parse_toggle(std::string_view text) { return parse_hotkey(text).value_or(kToggleFallback); }

}  // namespace quorbel::hotkey
