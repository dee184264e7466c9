/*
 * Picks what carries hotkeys and typing, in one pass. Outside Wayland the X11 grab and XTest are
 * taken and no portal is asked. In a Wayland session the session bus is asked for two portals, and
 * the answers count separately: hotkeys may go through a portal while typing stays on X11, or the
 * reverse. Typing tries the remote desktop portal, then wtype, then XTest alone. The same answers
 * decide the notice and the remote hotkey details.
 */
#include "platform/linux/desktop_input.h"

#include <cctype>
#include <cstdlib>
#include <system_error>

#include "platform/linux/desktop_portal.h"
#include "platform/linux/portal_hotkeys.h"
#include "platform/linux/portal_keyboard.h"
#include "platform/linux/wtype_keyboard.h"
#include "platform/linux/x11_hotkeys.h"
#include "platform/linux/xtest_keyboard.h"
#include "support/log.h"

namespace quorbel::platform {
namespace {

// Starting the frontend on first use may take a moment.
constexpr std::chrono::milliseconds kProbeLimit{5000};
constexpr std::uint32_t kKeyboardDevice = 1;

constexpr const char* kEveryWindowTyping = "typing reaches every window";

// The cast to unsigned char matters: std::tolower is undefined for a negative char, which a byte
// outside ASCII can be.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The link names the running binary by its full path; if it cannot be read, the bare program name
// stands in.
std::string own_program() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("quorbel") : path.string();
}

}  // namespace

// The first known name in the list wins. "ubuntu:GNOME" is lowered, "ubuntu" matches nothing, its
// 6 characters and the colon are dropped, and "gnome" is returned.
std::string binding_desktop(std::string_view current_desktop) {
  const std::string all = lower(current_desktop);
  std::string_view rest = all;
  while (!rest.empty()) {
    const auto end = rest.find(':');
    const std::string_view name = rest.substr(0, end);
    for (const char* known : {"gnome", "sway", "hyprland", "river"})
      if (name == known) return known;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return "wayland";
}

const char* const kX11HotkeysNotice = "hotkeys only reach X11 windows in this Wayland session";
const char* const kX11TypingNotice = "typing only reaches X11 windows in this Wayland session";
const char* const kX11HotkeysAndTypingNotice =
    "hotkeys and typing only reach X11 windows in this Wayland session";

Result<DesktopInput> choose_desktop_input(const std::filesystem::path& data_folder) {
  // Made first but not checked yet: a missing XTest is an error only in the branches that have no
  // other way to type.
  auto xtest = create_xtest_keyboard();
  DesktopInput input;
  input.create_hotkeys = create_x11_hotkeys;
  if (!portal::wayland_session()) {
    if (!xtest) return xtest.error();
    input.keyboard = std::move(*xtest);
    return input;
  }

  // The reference is held just for the two probes. Each may block for up to kProbeLimit, and
  // without a bus both count as not offered.
  GDBusConnection* bus = portal::session_bus();
  const bool shortcuts =
      bus &&
      portal::portal_property(bus, portal::kGlobalShortcuts, "version", kProbeLimit).has_value();
  const auto devices = bus ? portal::portal_property(bus, portal::kRemoteDesktop,
                                                     "AvailableDeviceTypes", kProbeLimit)
                           : std::nullopt;
  if (bus) g_object_unref(bus);
  // The property is a bit mask: 7 & 1 is non-zero, so a keyboard is offered, while 6 & 1 is 0 and
  // typing must go another way.
  const bool portal_typing = devices && (*devices & kKeyboardDevice);

  if (shortcuts) {
    input.create_hotkeys = create_portal_hotkeys;
    log::info("merlisk::hotkey", "hotkeys go through the desktop's global shortcuts portal");
  } else {
    log::warn("merlisk::hotkey", kX11HotkeysNotice,
              {{"hint",
                "the desktop offers no global shortcuts portal (KDE Plasma 5.27 and GNOME 48 have "
                "one)"}});
  }
  const std::string desktop = binding_desktop(env_or_empty("XDG_CURRENT_DESKTOP"));
  // Mutter offers no virtual keyboard to clients; the wlroots compositors do.
  const auto wtype =
      !portal_typing && desktop != "gnome" && !env_or_empty("WAYLAND_DISPLAY").empty()
          ? find_wtype()
          : std::nullopt;
  if (portal_typing) {
    // Without XTest (an Xwayland that lacks it) a refusal of the desktop leaves no way to type.
    std::unique_ptr<Keyboard> fallback;
    if (xtest) fallback = std::move(*xtest);
    // An empty folder is passed on as it is; appending the file name to it would give a path
    // relative to the working directory.
    input.keyboard = std::make_unique<PortalKeyboard>(
        std::move(fallback),
        data_folder.empty() ? data_folder : data_folder / "remote_keyboard_token");
    log::info("merlisk::desktop", "typing goes through the desktop's remote desktop portal");
  } else if (wtype) {
    std::unique_ptr<Keyboard> x11;
    if (xtest) x11 = std::move(*xtest);
    // The X11 side is null when XTest is missing; wtype alone is enough to avoid failing here.
    input.keyboard = std::make_unique<FocusRoutedKeyboard>(std::move(x11),
                                                           std::make_unique<WtypeKeyboard>(*wtype));
    log::info("merlisk::desktop",
              "typing goes through the compositor's virtual keyboard (wtype) where no X11 window "
              "has the focus",
              {{"wtype", *wtype}});
  } else {
    if (!xtest) return xtest.error();
    input.keyboard = std::move(*xtest);
    log::warn(
        "merlisk::desktop", kX11TypingNotice,
        {{"hint",
          "the desktop offers no remote desktop portal with a keyboard; install the desktop's "
          "portal back end (xdg-desktop-portal-kde or xdg-desktop-portal-gnome), or wtype on a "
          "compositor with the virtual keyboard protocol"}});
  }
  const bool typing_everywhere = portal_typing || wtype;
  if (!shortcuts) {
    input.remote_hotkeys = RemoteHotkeys{
        .desktop = desktop,
        .program = own_program(),
        .typing = typing_everywhere ? kEveryWindowTyping : kX11TypingNotice,
    };
  }
  // One notice in Settings for whatever reaches only X11 windows.
  if (!shortcuts) {
    // With no shortcuts portal, typing decides between the hotkeys notice and the combined one.
    // With both everywhere, the notice stays empty.
    input.hotkey_notice = typing_everywhere ? kX11HotkeysNotice : kX11HotkeysAndTypingNotice;
  } else if (!typing_everywhere) {
    input.hotkey_notice = kX11TypingNotice;
  }
  return input;
}

}  // namespace quorbel::platform
