#include "hotkey/hotkey.h"

#include <array>
#include <cstddef>

namespace quorbel::hotkey {

namespace {

// In KeyCode order.
constexpr std::array<std::string_view, kKeyCodeCount> kKeyNames = {
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI",
    "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR",
    "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ",
    "Digit0", "Digit1", "Digit2", "Digit3", "Digit4",
    "Digit5", "Digit6", "Digit7", "Digit8", "Digit9",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Space", "Enter", "Tab", "Pause", "ScrollLock",
    "Home", "End", "PageUp", "PageDown", "Insert", "Delete",
    "Backquote", "Backslash", "BracketLeft", "BracketRight", "Comma", "Equal",
    "Minus", "Period", "Quote", "Semicolon", "Slash",
};
static_assert(kKeyNames.back() == "Slash");

struct ModifierName {
  std::string_view name;
  Modifier bit;
};
constexpr ModifierName kModifierNames[] = {
    {"Ctrl", kControl}, {"Control", kControl}, {"Alt", kAlt},    {"Shift", kShift},
    {"Win", kWin},      {"Meta", kWin},        {"Super", kWin},
};

bool is_white_space(char32_t c) {
  // The Unicode White_Space property.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence that starts `s`, and its code point; 0 when `s` does
// not start with a well-formed sequence (such bytes are never white space).
std::size_t decode_first(std::string_view s, char32_t& out) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  const unsigned char c0 = b(0);
  if (c0 < 0x80) {
    out = c0;
    return 1;
  }
  std::size_t len = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC0 ? 2 : 0;
  if (len == 0 || s.size() < len) return 0;
  char32_t cp = c0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  out = cp;
  return len;
}

std::string_view trim_front(std::string_view s) {
  char32_t cp = 0;
  while (std::size_t n = decode_first(s, cp)) {
    if (!is_white_space(cp)) break;
    s.remove_prefix(n);
  }
  return s;
}

std::string_view trim_back(std::string_view s) {
  while (!s.empty()) {
    // Step back to the start of the last sequence (at most four bytes).
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    char32_t cp = 0;
    const std::string_view last = s.substr(start);
    if (decode_first(last, cp) != last.size() || !is_white_space(cp)) break;
    s.remove_suffix(last.size());
  }
  return s;
}

std::string_view trim(std::string_view s) { return trim_back(trim_front(s)); }

std::optional<std::uint8_t> modifier_from_name(std::string_view name) {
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

std::optional<KeyCode> key_code_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kKeyNames.size(); ++i) {
    if (kKeyNames[i] == name) return static_cast<KeyCode>(i);
  }
  return std::nullopt;
}

std::optional<Hotkey> parse_hotkey(std::string_view text) {
  // Collect the non-empty trimmed parts; only the last one can be the key, so each
  // earlier part is checked as a modifier as soon as the next one turns up.
  std::uint8_t modifiers = kNoModifier;
  std::optional<std::string_view> pending;
  std::size_t pos = 0;
  while (true) {
    const std::size_t plus = text.find('+', pos);
    const std::string_view part =
        trim(text.substr(pos, plus == std::string_view::npos ? std::string_view::npos : plus - pos));
    if (!part.empty()) {
      if (pending) {
        const auto bit = modifier_from_name(*pending);
        if (!bit) return std::nullopt;
        modifiers |= *bit;
      }
      pending = part;
    }
    if (plus == std::string_view::npos) break;
    pos = plus + 1;
  }
  if (!pending) return std::nullopt;
  const auto key = key_code_from_name(*pending);
  if (!key) return std::nullopt;
  return Hotkey{modifiers, *key};
}

Hotkey parse_push_to_talk(std::string_view text) {
  return parse_hotkey(text).value_or(kPushToTalkFallback);
}

Hotkey parse_toggle(std::string_view text) {
  return parse_hotkey(text).value_or(kToggleFallback);
}

}  // namespace quorbel::hotkey
