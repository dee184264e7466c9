/*
 * Sets a process environment variable to a path as UTF-16; the name is widened byte by byte, so it
 * must be ASCII.
 */
#include "app/environment.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace quorbel::app {

void set_environment_path(const char* name, const std::filesystem::path& value) {
  const std::string_view ascii(name);
  const std::wstring wide_name(ascii.begin(), ascii.end());
  SetEnvironmentVariableW(wide_name.c_str(), value.c_str());
}

}  // namespace quorbel::app
