// Typing into the focused window with XTest, on a connection of its own. A character the
// keymap holds (plain or with Shift) is typed with its key; any other character is bound
// for the moment to a spare key code (one with no symbols) and typed with that. The spare
// codes are used in turn, the bindings a run of keys needs are made before its keys are
// sent, and a code is bound to another character only after the focused client has
// answered a ping sent behind the keys (it reads a key's character when it reads the key).
// The bindings are undone shortly after the last batch, the same way. A key another
// program has grabbed (a hotkey on Space, say) is typed on a spare code too, so it reaches
// the window; Caps Lock is unlocked while a batch is typed, so letters keep their case.
//
// Threads: send() may be called from any thread; batches are typed one after another.
#pragma once

#include <memory>

#include "platform/keyboard.h"
#include "support/result.h"

namespace quorbel::platform {

class XTestKeyboard final : public Keyboard {
 public:
  struct State;
  explicit XTestKeyboard(std::unique_ptr<State> state);
  ~XTestKeyboard() override;

  Status send(const std::vector<KeyEvent>& batch) override;

 private:
  std::unique_ptr<State> s_;
};

// Opens the keyboard's own connection to the display in DISPLAY; fails when there is no
// display or it lacks the XTest extension.
Result<std::unique_ptr<XTestKeyboard>> create_xtest_keyboard();

}  // namespace quorbel::platform
