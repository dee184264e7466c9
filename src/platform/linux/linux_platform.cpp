#include "platform/linux/linux_platform.h"

#include "platform/fake/fake_platform.h"
#include "platform/linux/gio_single_instance.h"
#include "platform/linux/gtk_clipboard.h"
#include "platform/linux/gtk_desktop.h"
#include "platform/linux/gtk_dialogs.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/linux/xdg_browser.h"

namespace quorbel::platform::linux_desktop {

struct LinuxPlatform::Parts {
  XdgBrowser browser;
  std::unique_ptr<GtkDesktop> desktop;
  std::unique_ptr<GtkClipboard> clipboard;
  std::unique_ptr<GtkDialogs> dialogs;
  GioSingleInstance single_instance;
  XdgAutostart autostart;
  // The facilities not built on the real desktop yet.
  FakePlatform fakes;
  SystemClock clock;
};

Result<std::unique_ptr<LinuxPlatform>> LinuxPlatform::create() {
  auto parts = std::make_unique<Parts>();
  auto desktop = GtkDesktop::create(parts->browser);
  if (!desktop) return desktop.error();
  parts->desktop = std::move(*desktop);
  parts->clipboard = std::make_unique<GtkClipboard>(*parts->desktop);
  parts->dialogs = std::make_unique<GtkDialogs>(*parts->desktop);
  return std::unique_ptr<LinuxPlatform>(new LinuxPlatform(std::move(parts)));
}

LinuxPlatform::LinuxPlatform(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

LinuxPlatform::~LinuxPlatform() = default;

Platform LinuxPlatform::platform() {
  Parts& p = *parts_;
  const Platform fake = p.fakes.platform(/*system_clock=*/true);
  return Platform{*p.desktop,
                  p.single_instance,
                  fake.keyboard,       // fake in this build
                  *p.clipboard,
                  fake.audio_input,    // fake in this build
                  fake.audio_output,   // fake in this build
                  fake.window_titles,  // fake in this build
                  fake.credentials,    // fake in this build
                  p.autostart,
                  p.browser,
                  *p.dialogs,
                  p.clock,
                  fake.create_hotkeys};  // fake in this build
}

}  // namespace quorbel::platform::linux_desktop
