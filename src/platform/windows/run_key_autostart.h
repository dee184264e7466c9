// Start at log-on through the current user's Run key: the value "Quorbel" under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run, the quoted path of this executable
// with no arguments.
//
// Threads: every call may be made from any thread.
#pragma once

#include <string>

#include "platform/autostart.h"

namespace quorbel::platform::windows_desktop {

inline constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class RunKeyAutostart final : public Autostart {
 public:
  explicit RunKeyAutostart(std::wstring value_name = L"Quorbel");

  Result<bool> is_enabled() override;
  Status enable() override;
  Status disable() override;

  // The value's data for `executable`: the path in double quotes.
  static std::wstring command_of(const std::wstring& executable);

 private:
  std::wstring value_name_;
};

// The full path of this program's executable.
Result<std::wstring> own_executable();

}  // namespace quorbel::platform::windows_desktop
