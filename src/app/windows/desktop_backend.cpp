// The Windows desktop: the Win32 facilities built so far. Its message loop, tray, hotkeys,
// audio and web view host are not, so the desktop does not start yet.
#include "app/desktop_backend.h"

#include "platform/windows/enum_window_titles.h"
#include "platform/windows/mutex_single_instance.h"
#include "platform/windows/run_key_autostart.h"
#include "platform/windows/send_input_keyboard.h"
#include "platform/windows/shell_browser.h"
#include "platform/windows/win32_clipboard.h"
#include "platform/windows/win32_credential_store.h"

namespace quorbel::app {

namespace {

namespace win = platform::windows_desktop;

// What the desktop will hold of the facilities that exist.
struct Win32Facilities {
  win::SendInputKeyboard keyboard;
  win::Win32Clipboard clipboard;
  win::EnumWindowTitles window_titles;
  win::Win32CredentialStore credentials;
  win::RunKeyAutostart autostart;
  win::ShellBrowser browser;
};

}  // namespace

Result<bool> hand_to_running_copy(const platform::Launch& launch) {
  win::MutexSingleInstance instance;
  auto claim = instance.claim(launch, [](const platform::Launch&) {});
  if (!claim) return claim.error();
  return *claim == platform::Claim::Secondary;
}

Result<std::unique_ptr<DesktopBackend>> make_desktop_backend() {
  [[maybe_unused]] Win32Facilities facilities;
  return error(
      "the Windows desktop is not built yet: it has no message loop, tray, hotkeys, audio or "
      "web view");
}

}  // namespace quorbel::app
