// Synthesised keyboard input into the window that has the focus. The core turns text into
// key events (see the typing code); this only executes a batch.
//
// Threads: send() may be called from any thread; batches are not interleaved.
#pragma once

#include <cstdint>
#include <vector>

#include "support/result.h"

namespace quorbel::platform {

struct KeyEvent {
  enum class Kind : std::uint8_t { Unit, Enter, Tab };
  Kind kind = Kind::Unit;
  char16_t unit = 0;  // the UTF-16 code unit, for Kind::Unit
  bool down = true;   // key down, else key up

  bool operator==(const KeyEvent&) const = default;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // Sends the whole batch in order; fails when the system refuses it.
  virtual Status send(const std::vector<KeyEvent>& batch) = 0;
};

}  // namespace quorbel::platform
