// Typing through the desktop's RemoteDesktop portal, for Wayland sessions where XTest input
// reaches only X11 windows. A session with the keyboard device only is started at the first
// batch and kept for the program's life, so the desktop asks the user at most once per run;
// it is started anew only after the desktop closed it. Persistence ("until revoked") is
// asked for too, with the restore token kept in a file of mode 0600 (never logged); a
// frontend that refuses persistence for remote desktop sessions gets the request again
// without it. Every character goes out as its keysym (a line feed as Return, a tab as Tab),
// each call answered before the next is sent.
//
// When the desktop refuses the session, or gives no keyboard, typing falls back to the
// keyboard given (XTest) for the rest of the run, with one warning saying what a user can do.
//
// Threads: send() may be called from any thread; batches are typed one after another. The
// portal's answers are awaited on a main context of the keyboard's own.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/keyboard.h"
#include "support/result.h"

namespace quorbel::platform {

// The keysym that types a code point: its own keysym where the keysym table has one, else
// the Unicode keysym 0x01000000 + code point.
std::uint32_t code_point_keysym(char32_t cp);

// The restore token kept in `file`; empty when there is none, or when the file is not a
// small regular file of printable ASCII (a link, a pipe, anything large is not read).
std::string read_restore_token(const std::filesystem::path& file);
// Writes the token whole (a temporary file renamed over `file`), readable by the user alone
// from its first byte on. A failure is logged (never the token) and leaves no file behind.
void write_restore_token(const std::filesystem::path& file, const std::string& token);

class PortalKeyboard final : public Keyboard {
 public:
  struct State;
  // `fallback` types when the desktop refuses; `token_file` holds the restore token.
  PortalKeyboard(std::unique_ptr<Keyboard> fallback, std::filesystem::path token_file);
  ~PortalKeyboard() override;

  Status send(const std::vector<KeyEvent>& batch) override;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace quorbel::platform
