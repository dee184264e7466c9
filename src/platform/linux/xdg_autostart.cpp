/*
 * Turns start at log-on on or off by writing or deleting one desktop entry file. The object keeps
 * no state: each call works out the path from the environment again and asks the file system, so
 * the file itself is the setting.
 */
#include "platform/linux/xdg_autostart.h"

#include <cstdlib>
#include <system_error>

#include "support/atomic_file.h"

namespace quorbel::platform::linux_desktop {

namespace fs = std::filesystem;

Result<fs::path> XdgAutostart::entry_path() {
  fs::path config;
  // An empty or relative XDG_CONFIG_HOME counts as unset, so HOME decides.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME");
      xdg && *xdg && fs::path(xdg).is_absolute()) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = fs::path(home) / ".config";
  } else {
    return error("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
  }
  return config / "autostart" / "com.merlisk.app.desktop";
}

std::string XdgAutostart::entry_text(const fs::path& executable) {
  // The Exec rules: the path in double quotes with ", `, $ and \ escaped, % doubled;
  // then the string escape of the file format doubles every backslash once more.
  std::string quoted = "\"";
  // For /opt/a$b this loop gives /opt/a\$b and the next one /opt/a\\$b; a % becomes %%.
  for (char c : executable.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string exec;
  for (char c : quoted) {
    if (c == '\\') exec += '\\';
    if (c == '\n' || c == '\r') continue;
    exec += c;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quorbel\n"
         "Comment=Voice to text\n"
         "Exec=" +
         exec +
         "\n"
         "Icon=quorbel\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<bool> XdgAutostart::is_enabled() {
  auto path = entry_path();
  if (!path) return path.error();
  std::error_code ec;
  const bool there = fs::is_regular_file(*path, ec);
  // A missing file is the plain answer false, not a failure.
  if (ec && ec != std::errc::no_such_file_or_directory) return error(ec.message());
  return there;
}

Status XdgAutostart::enable() {
  auto path = entry_path();
  if (!path) return path.error();
  std::error_code ec;
  // The link names the running binary, whatever folder or command it was started from.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return error("the program's own path is unknown: " + ec.message());
  fs::create_directories(path->parent_path(), ec);
  if (ec) return error(ec.message());
  return write_file_atomic(*path, entry_text(self));
}

Status XdgAutostart::disable() {
  auto path = entry_path();
  if (!path) return path.error();
  std::error_code ec;
  // Removing a missing file sets no error, so disabling twice succeeds.
  fs::remove(*path, ec);
  if (ec) return error(ec.message());
  return {};
}

}  // namespace quorbel::platform::linux_desktop
