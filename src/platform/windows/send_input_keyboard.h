// Typing into the foreground window with SendInput: each unit as a Unicode key event
// (KEYEVENTF_UNICODE, so no keyboard layout is involved and a surrogate pair arrives as
// its two units), Enter and Tab as their virtual keys. The system drops input meant for a
// window of a process of higher integrity (one run as administrator) without a word, so
// such a foreground window is refused with an error before any key goes out.
//
// Threads: send() may be called from any thread; batches are typed one after another.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/keyboard.h"

namespace quorbel::platform::windows_desktop {

// The text of the refusal when the foreground window's process runs with higher rights.
inline constexpr const char* kHigherIntegrityError =
    "the window in front runs with higher rights than Quorbel (as administrator), so typed "
    "text cannot reach it — type into another window, or run Quorbel as administrator too";

class SendInputKeyboard final : public Keyboard {
 public:
  // `own_integrity` is the mandatory level (a SECURITY_MANDATORY_*_RID) the program's
  // input counts with; none reads it from the process's own token.
  explicit SendInputKeyboard(std::optional<std::uint32_t> own_integrity = std::nullopt);

  Status send(const std::vector<KeyEvent>& batch) override;

 private:
  std::mutex mu_;  // one batch at a time
  std::optional<std::uint32_t> own_integrity_;
};

}  // namespace quorbel::platform::windows_desktop
