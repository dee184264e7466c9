/*
 * Builds the desktop's facilities in one go and hands them out as a single bundle. create() fills
 * a Parts step by step and gives it to the private constructor, so a LinuxPlatform exists only
 * once the desktop, the input choice and the window titles have all succeeded. The first error
 * returns at once and destroys whatever was built until then. platform() then assembles the bundle
 * from those parts.
 */
#include "platform/linux/linux_platform.h"

#include "platform/linux/desktop_input.h"
#include "platform/linux/gio_single_instance.h"
#include "platform/linux/gtk_clipboard.h"
#include "platform/linux/gtk_desktop.h"
#include "platform/linux/gtk_dialogs.h"
#include "platform/linux/pulse_audio_input.h"
#include "platform/linux/pulse_audio_output.h"
#include "platform/linux/secret_credential_store.h"
#include "platform/linux/x11_window_titles.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/linux/xdg_browser.h"

namespace quorbel::platform::linux_desktop {

// Members are destroyed in reverse order, so the order here matters: the browser outlives the
// desktop created with it, and the desktop outlives the dialogs, which keep a reference to it.
struct LinuxPlatform::Parts {
  XdgBrowser browser;
  std::unique_ptr<GtkDesktop> desktop;
  std::unique_ptr<GtkClipboard> clipboard;
  std::unique_ptr<GtkDialogs> dialogs;
  GioSingleInstance single_instance;
  XdgAutostart autostart;
  std::unique_ptr<Keyboard> keyboard;
  HotkeysFactory create_hotkeys;
  std::string hotkey_notice;
  RemoteHotkeys remote_hotkeys;
  PulseAudioInput audio_input;
  PulseAudioOutput audio_output;
  std::unique_ptr<X11WindowTitles> window_titles;
  SecretCredentialStore credentials;
  SystemClock clock;
};

Result<std::unique_ptr<LinuxPlatform>> LinuxPlatform::create(
    const std::filesystem::path& data_folder) {
  auto parts = std::make_unique<Parts>();
  auto desktop = GtkDesktop::create(parts->browser);
  if (!desktop) return desktop.error();
  parts->desktop = std::move(*desktop);
  parts->clipboard = std::make_unique<GtkClipboard>(*parts->desktop);
  parts->dialogs = std::make_unique<GtkDialogs>(*parts->desktop);
  auto input = choose_desktop_input(data_folder);
  if (!input) return input.error();
  parts->keyboard = std::move(input->keyboard);
  parts->create_hotkeys = std::move(input->create_hotkeys);
  parts->hotkey_notice = std::move(input->hotkey_notice);
  parts->remote_hotkeys = std::move(input->remote_hotkeys);
  auto titles = create_x11_window_titles();
  if (!titles) return titles.error();
  parts->window_titles = std::move(*titles);
  // The constructor is private, which std::make_unique cannot reach, hence the plain new.
  return std::unique_ptr<LinuxPlatform>(new LinuxPlatform(std::move(parts)));
}

LinuxPlatform::LinuxPlatform(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

// Defined here because Parts is complete only in this file, and unique_ptr needs the complete type
// to delete it.
LinuxPlatform::~LinuxPlatform() = default;

Platform LinuxPlatform::platform() {
  Parts& p = *parts_;
  return Platform{*p.desktop,       p.single_instance, *p.keyboard,      *p.clipboard,
                  p.audio_input,    p.audio_output,    *p.window_titles, p.credentials,
                  p.autostart,      p.browser,         *p.dialogs,       p.clock,
                  p.create_hotkeys, p.hotkey_notice,   p.remote_hotkeys};
}

}  // namespace quorbel::platform::linux_desktop
