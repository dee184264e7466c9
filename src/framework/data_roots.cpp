// The data folders' roots on Linux: APPDATA and LOCALAPPDATA when set (as on Windows),
// else the XDG folders.
#include <cstdlib>

#include "framework/app_handle.h"

namespace quorbel {
namespace {

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

Result<std::filesystem::path> under_home(const char* xdg_name, const char* fallback) {
  if (const char* x = env(xdg_name)) return std::filesystem::path(x);
  if (const char* home = env("HOME")) return std::filesystem::path(home) / fallback;
  return error("no home folder: HOME is not set");
}

}  // namespace

Result<std::filesystem::path> roaming_data_root() {
  if (const char* v = env("APPDATA")) return std::filesystem::path(v);
  return under_home("XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path> local_data_root() {
  if (const char* v = env("LOCALAPPDATA")) return std::filesystem::path(v);
  return under_home("XDG_CACHE_HOME", ".cache");
}

}  // namespace quorbel
