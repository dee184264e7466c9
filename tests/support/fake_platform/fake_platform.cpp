/*
 * Wires the fakes into one Platform bundle and creates the hotkey service on first request,
 * through a callback in that bundle. The callback captures this, so it must not be called after
 * the FakePlatform is destroyed.
 */
#include "fake_platform/fake_platform.h"

namespace quorbel::platform {

// The address of desktop can be passed on here because desktop is declared, and so constructed,
// before single_instance.
FakePlatform::FakePlatform(std::shared_ptr<FakeSingleInstance::Slot> instance_slot)
    : single_instance(std::move(instance_slot), &desktop) {}

Platform FakePlatform::platform(bool system_clock) {
  Clock& c = system_clock ? static_cast<Clock&>(real_clock) : static_cast<Clock&>(clock);
  return Platform{desktop,
                  single_instance,
                  keyboard,
                  clipboard,
                  audio_input,
                  audio_output,
                  window_titles,
                  credentials,
                  autostart,
                  browser,
                  dialogs,
                  c,
                  [this]() -> Result<std::shared_ptr<Hotkeys>> {
                    std::lock_guard lock(mu_);
                    // Checked on every call, so a scripted error also applies after the service
                    // exists; clearing it gives back the same service.
                    if (hotkeys_error_) return error(*hotkeys_error_);
                    // One service per process, as on a real desktop.
                    if (!hotkeys_) hotkeys_ = std::make_shared<FakeHotkeys>();
                    return std::shared_ptr<Hotkeys>(hotkeys_);
                  }};
}

void FakePlatform::fail_hotkeys(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  hotkeys_error_ = std::move(e);
}

std::shared_ptr<FakeHotkeys> FakePlatform::created_hotkeys() const {
  std::lock_guard lock(mu_);
  return hotkeys_;
}

}  // namespace quorbel::platform
