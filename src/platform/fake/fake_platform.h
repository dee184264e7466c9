// Every fake facility in one place, with the bundle that hands them to the framework.
// Tests and the headless program build one of these and reach each fake's control face
// through its member.
//
// Threads: the members are thread-safe; create_hotkeys() belongs on the main thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/fake/fake_audio_input.h"
#include "platform/fake/fake_audio_output.h"
#include "platform/fake/fake_autostart.h"
#include "platform/fake/fake_browser.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_credential_store.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_hotkeys.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/fake/fake_single_instance.h"
#include "platform/fake/fake_window_titles.h"
#include "platform/platform.h"

namespace quorbel::platform {

class FakePlatform {
 public:
  // `instance_slot` shares the single-instance lock with other FakePlatforms (other
  // "copies" of the program); a fresh one by default.
  explicit FakePlatform(std::shared_ptr<FakeSingleInstance::Slot> instance_slot = nullptr);
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // The bundle over the members below; `system_clock` picks the real clock in place of
  // the manual one (the headless program).
  Platform platform(bool system_clock = false);

  // Makes creating the hotkey service fail (none: succeed again).
  void fail_hotkeys(std::optional<std::string> e);
  // The service once created (null before).
  std::shared_ptr<FakeHotkeys> created_hotkeys() const;

  FakeDesktop desktop;
  FakeSingleInstance single_instance;
  FakeKeyboard keyboard;
  FakeClipboard clipboard;
  FakeAudioInput audio_input;
  FakeAudioOutput audio_output;
  FakeWindowTitles window_titles;
  FakeCredentialStore credentials;
  FakeAutostart autostart;
  FakeBrowser browser;
  FakeDialogs dialogs;
  FakeClock clock;
  SystemClock real_clock;

 private:
  mutable std::mutex mu_;
  std::optional<std::string> hotkeys_error_;  // guarded by mu_
  std::shared_ptr<FakeHotkeys> hotkeys_;      // guarded by mu_
};

}  // namespace quorbel::platform
