#include "platform/windows/windows_platform.h"

#include <chrono>
#include <future>

#include "platform/windows/enum_window_titles.h"
#include "platform/windows/mutex_single_instance.h"
#include "platform/windows/run_key_autostart.h"
#include "platform/windows/send_input_keyboard.h"
#include "platform/windows/shell_browser.h"
#include "platform/windows/wasapi_audio_input.h"
#include "platform/windows/wasapi_audio_output.h"
#include "platform/windows/win32_clipboard.h"
#include "platform/windows/win32_credential_store.h"
#include "platform/windows/win32_desktop.h"
#include "platform/windows/win32_dialogs.h"
#include "platform/windows/win32_hotkeys.h"

namespace quorbel::platform::windows_desktop {

namespace {

// A dialog asks for its owner window from its own thread; the desktop's windows are the main
// thread's, so the handle is looked up there. A loop too busy to answer within this long
// leaves the dialog without an owner rather than blocking it.
constexpr std::chrono::seconds kOwnerLookupLimit{5};

HWND window_on_main_thread(Win32Desktop& desktop, const std::string& label) {
  auto answer = std::make_shared<std::promise<HWND>>();
  std::future<HWND> handle = answer->get_future();
  if (!desktop.post([&desktop, answer, label] { answer->set_value(desktop.window_handle(label)); }))
    return nullptr;
  if (handle.wait_for(kOwnerLookupLimit) != std::future_status::ready) return nullptr;
  return handle.get();
}

}  // namespace

struct WindowsPlatform::Parts {
  ShellBrowser browser;
  std::unique_ptr<Win32Desktop> desktop;
  std::unique_ptr<Win32Dialogs> dialogs;
  MutexSingleInstance single_instance;
  SendInputKeyboard keyboard;
  Win32Clipboard clipboard;
  WasapiAudioInput audio_input;
  WasapiAudioOutput audio_output;
  EnumWindowTitles window_titles;
  Win32CredentialStore credentials;
  RunKeyAutostart autostart;
  SystemClock clock;
};

Result<std::unique_ptr<WindowsPlatform>> WindowsPlatform::create() {
  auto parts = std::make_unique<Parts>();
  auto desktop = Win32Desktop::create(parts->browser);
  if (!desktop) return desktop.error();
  parts->desktop = std::move(*desktop);
  Win32Desktop& main_desktop = *parts->desktop;
  parts->dialogs = std::make_unique<Win32Dialogs>([&main_desktop](const std::string& label) {
    return window_on_main_thread(main_desktop, label);
  });
  return std::unique_ptr<WindowsPlatform>(new WindowsPlatform(std::move(parts)));
}

WindowsPlatform::WindowsPlatform(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

WindowsPlatform::~WindowsPlatform() = default;

Platform WindowsPlatform::platform() {
  Parts& p = *parts_;
  // Registered hotkeys and the keyboard hook reach every window of the session: no notice,
  // no bindings of the desktop's own.
  return Platform{
      *p.desktop,     p.single_instance, p.keyboard,           p.clipboard, p.audio_input,
      p.audio_output, p.window_titles,   p.credentials,        p.autostart, p.browser,
      *p.dialogs,     p.clock,           create_win32_hotkeys, {},          {}};
}

}  // namespace quorbel::platform::windows_desktop
