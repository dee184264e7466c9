// A batch of key events as the key symbols that the typing layers send: surrogate pairs
// joined into one character, Enter and Tab as their keys. Both the XTest and the remote
// desktop keyboard type from it; each names the key symbol of a character its own way.
//
// Threads: pure.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/keyboard.h"

namespace quorbel::platform {

struct KeyStep {
  std::uint32_t keysym = 0;
  bool down = true;
};

// The key symbols of Return and Tab, the same in X11 and xkbcommon.
inline constexpr std::uint32_t kReturnKeysym = 0xff0d;
inline constexpr std::uint32_t kTabKeysym = 0xff09;

// `keysym_of(code point)` gives a character's key symbol. An unpaired surrogate stands
// for no character and is left out.
template <class KeysymOf>
std::vector<KeyStep> key_steps(const std::vector<KeyEvent>& batch, KeysymOf keysym_of) {
  std::vector<KeyStep> steps;
  steps.reserve(batch.size());
  char16_t high = 0;
  char32_t pair = 0;
  for (const KeyEvent& k : batch) {
    if (k.kind == KeyEvent::Kind::Enter) {
      steps.push_back({kReturnKeysym, k.down});
      continue;
    }
    if (k.kind == KeyEvent::Kind::Tab) {
      steps.push_back({kTabKeysym, k.down});
      continue;
    }
    const char16_t u = k.unit;
    if (u >= 0xD800 && u < 0xDC00) {
      if (k.down) high = u;
      continue;
    }
    if (u >= 0xDC00 && u < 0xE000) {
      if (k.down) {
        if (!high) continue;
        pair = 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (u - 0xDC00);
        high = 0;
        steps.push_back({static_cast<std::uint32_t>(keysym_of(pair)), true});
      } else if (pair) {
        steps.push_back({static_cast<std::uint32_t>(keysym_of(pair)), false});
        pair = 0;
      }
      continue;
    }
    steps.push_back({static_cast<std::uint32_t>(keysym_of(u)), k.down});
  }
  return steps;
}

}  // namespace quorbel::platform
