#include "platform/linux/desktop_input.h"

#include "platform/linux/desktop_portal.h"
#include "platform/linux/portal_hotkeys.h"
#include "platform/linux/portal_keyboard.h"
#include "platform/linux/x11_hotkeys.h"
#include "platform/linux/xtest_keyboard.h"
#include "support/log.h"

namespace quorbel::platform {
namespace {

// Starting the frontend on first use may take a moment.
constexpr std::chrono::milliseconds kProbeLimit{5000};
constexpr std::uint32_t kKeyboardDevice = 1;

}  // namespace

const char* const kX11HotkeysNotice = "hotkeys only reach X11 windows in this Wayland session";
const char* const kX11TypingNotice = "typing only reaches X11 windows in this Wayland session";
const char* const kX11HotkeysAndTypingNotice =
    "hotkeys and typing only reach X11 windows in this Wayland session";

Result<DesktopInput> choose_desktop_input(const std::filesystem::path& data_folder) {
  auto xtest = create_xtest_keyboard();
  DesktopInput input;
  input.create_hotkeys = create_x11_hotkeys;
  if (!portal::wayland_session()) {
    if (!xtest) return xtest.error();
    input.keyboard = std::move(*xtest);
    return input;
  }

  GDBusConnection* bus = portal::session_bus();
  const bool shortcuts =
      bus && portal::portal_property(bus, portal::kGlobalShortcuts, "version", kProbeLimit).has_value();
  const auto devices =
      bus ? portal::portal_property(bus, portal::kRemoteDesktop, "AvailableDeviceTypes", kProbeLimit) : std::nullopt;
  if (bus) g_object_unref(bus);
  const bool portal_typing = devices && (*devices & kKeyboardDevice);

  if (shortcuts) {
    input.create_hotkeys = create_portal_hotkeys;
    log::info("merlisk::hotkey", "hotkeys go through the desktop's global shortcuts portal");
  } else {
    log::warn("merlisk::hotkey", kX11HotkeysNotice,
              {{"hint", "the desktop offers no global shortcuts portal (KDE Plasma 5.27 and GNOME 48 have one)"}});
  }
  if (portal_typing) {
    // Without XTest (an Xwayland that lacks it) a refusal of the desktop leaves no way to type.
    std::unique_ptr<Keyboard> fallback;
    if (xtest) fallback = std::move(*xtest);
    input.keyboard = std::make_unique<PortalKeyboard>(
        std::move(fallback), data_folder.empty() ? data_folder : data_folder / "remote_keyboard_token");
    log::info("merlisk::desktop", "typing goes through the desktop's remote desktop portal");
  } else {
    if (!xtest) return xtest.error();
    input.keyboard = std::move(*xtest);
    log::warn("merlisk::desktop", kX11TypingNotice,
              {{"hint", "the desktop offers no remote desktop portal with a keyboard; install the desktop's "
                        "portal back end (xdg-desktop-portal-kde or xdg-desktop-portal-gnome)"}});
  }
  // One notice in Settings for whatever reaches only X11 windows.
  if (!shortcuts) {
    input.hotkey_notice = portal_typing ? kX11HotkeysNotice : kX11HotkeysAndTypingNotice;
  } else if (!portal_typing) {
    input.hotkey_notice = kX11TypingNotice;
  }
  return input;
}

}  // namespace quorbel::platform
