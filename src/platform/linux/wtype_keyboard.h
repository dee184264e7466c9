// Typing through the compositor's virtual keyboard, which the wlroots compositors (sway,
// Hyprland, river) offer to clients and Debian's `wtype` speaks: the way to type into a
// native Wayland window where the desktop has no remote desktop portal. An X11 window that
// has the focus is still typed into with XTest, which knows its keymap; anything else (the
// X display's focus is none: a native window has the keyboard) gets the text through wtype.
//
// Threads: send() may be called from any thread; batches are typed one after another.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/keyboard.h"
#include "support/result.h"

namespace quorbel::platform {

// The text a batch types: the characters of its key presses in order, Enter as "\n" and
// Tab as "\t", as UTF-8; an unpaired surrogate stands for no character and is left out.
std::string text_of_batch(const std::vector<KeyEvent>& batch);

// Types each batch with `wtype -- <text>` (the text as one argument, never through a
// shell); fails with wtype's own first line when it refuses (a compositor without the
// protocol: "Compositor does not support the virtual keyboard protocol").
class WtypeKeyboard final : public Keyboard {
 public:
  explicit WtypeKeyboard(std::string program) : program_(std::move(program)) {}
  Status send(const std::vector<KeyEvent>& batch) override;

 private:
  std::mutex mu_;        // held while a batch is typed
  std::string program_;  // absolute path of wtype
};

// Types into an X11 window with the focus through `x11`, else through `wayland`.
class FocusRoutedKeyboard final : public Keyboard {
 public:
  struct FocusProbe;
  FocusRoutedKeyboard(std::unique_ptr<Keyboard> x11, std::unique_ptr<Keyboard> wayland);
  ~FocusRoutedKeyboard() override;
  Status send(const std::vector<KeyEvent>& batch) override;

 private:
  std::unique_ptr<Keyboard> x11_;  // null when the X display has no XTest
  std::unique_ptr<Keyboard> wayland_;
  std::unique_ptr<FocusProbe> probe_;
};

// The absolute path of `wtype` on PATH; nullopt when it is not installed.
std::optional<std::string> find_wtype();

}  // namespace quorbel::platform
