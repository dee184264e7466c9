// Every fake facility in one place, with the bundle that hands them to the framework.
// Tests and the program on the fakes build one of these and reach each fake's control face
// through its member.
//
// Threads: the members are thread-safe; create_hotkeys() belongs on the main thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "fake_platform/fake_audio_input.h"
#include "fake_platform/fake_audio_output.h"
#include "fake_platform/fake_autostart.h"
#include "fake_platform/fake_browser.h"
#include "fake_platform/fake_clipboard.h"
#include "fake_platform/fake_clock.h"
#include "fake_platform/fake_credential_store.h"
#include "fake_platform/fake_desktop.h"
#include "fake_platform/fake_dialogs.h"
#include "fake_platform/fake_hotkeys.h"
#include "fake_platform/fake_keyboard.h"
#include "fake_platform/fake_single_instance.h"
#include "fake_platform/fake_window_titles.h"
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
  // the manual one (the program on the fakes).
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
