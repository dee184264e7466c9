/*
 * Checks that an address parses as a URI, then asks GIO to launch the default application.
 */
#include "platform/linux/xdg_browser.h"

#include <gio/gio.h>

#include <string>

namespace quorbel::platform::linux_desktop {

Status XdgBrowser::open_url(std::string_view url) {
  // GLib needs a terminating null, which a string_view does not promise.
  const std::string address(url);
  if (!g_uri_is_valid(address.c_str(), G_URI_FLAGS_NONE, nullptr))
    return error("not an address: " + address);
  GError* e = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &e)) {
    std::string text = e ? e->message : "no application opens " + address;
    g_clear_error(&e);
    return error(text);
  }
  return {};
}

}  // namespace quorbel::platform::linux_desktop
