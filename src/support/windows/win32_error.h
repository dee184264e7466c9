// Texts of Win32 error codes for the implementation files of support/windows/, in the
// form os_error_text gives errno values: "<the system's description> (os error <n>)".
#pragma once

#include <windows.h>

#include <string>
#include <system_error>

namespace quorbel {

// Win32 codes are the system category's on Windows (errno values the generic one's).
inline std::string win32_error_text(DWORD code) {
  const int value = static_cast<int>(code);
  return std::system_category().message(value) + " (os error " + std::to_string(value) + ")";
}

inline std::string last_win32_error_text() { return win32_error_text(::GetLastError()); }

}  // namespace quorbel
