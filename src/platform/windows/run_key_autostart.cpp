/*
 * Switches the program's start at log-on by writing, finding or deleting one value under the
 * current user's Run key. Nothing is cached, so is_enabled reflects what the registry holds at
 * that moment, including changes made elsewhere.
 */
#include "platform/windows/run_key_autostart.h"

#include <windows.h>

#include "support/windows/win32_error.h"

namespace quorbel::platform::windows_desktop {
namespace {

// Closes the key on every way out of enable; it stays null if the key was never opened.
struct RegKey {
  HKEY key = nullptr;
  ~RegKey() {
    if (key) ::RegCloseKey(key);
  }
};

Error registry_error(const char* what, LSTATUS code) {
  return error(std::string(what) + ": " + win32_error_text(static_cast<DWORD>(code)));
}

}  // namespace

Result<std::wstring> own_executable() {
  // Long paths exceed MAX_PATH: the buffer grows until the path fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return error("the program's own path is unknown: " + last_win32_error_text());
    // A path that was cut short returns the full buffer size, so only a smaller count is a whole
    // path: 259 characters fit in the first buffer of 260.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    // Doubling from 260 passes this limit at 33280, which is still tried before giving up.
    if (path.size() >= 32768) return error("the program's own path is too long");
    path.resize(path.size() * 2);
  }
}

RunKeyAutostart::RunKeyAutostart(std::wstring value_name) : value_name_(std::move(value_name)) {}

// The quotes keep a path with spaces together as one program name when the command is run.
std::wstring RunKeyAutostart::command_of(const std::wstring& executable) {
  return L"\"" + executable + L"\"";
}

Result<bool> RunKeyAutostart::is_enabled() {
  // Only the value's presence as a string is asked for, so no buffer is passed; a value of another
  // type is reported as an error.
  const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, kRunKey, value_name_.c_str(),
                                        RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                                        nullptr, nullptr, nullptr);
  if (status == ERROR_SUCCESS) return true;
  if (status == ERROR_FILE_NOT_FOUND) return false;
  return registry_error("the start at log-on cannot be read", status);
}

Status RunKeyAutostart::enable() {
  auto self = own_executable();
  if (!self) return self.error();
  const std::wstring command = command_of(*self);
  RegKey run;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, &run.key, nullptr);
  if (status != ERROR_SUCCESS) return registry_error("the start at log-on cannot be set", status);
  // The size is in bytes and includes the terminating null: a command of 10 characters is written
  // as 22 bytes.
  status = ::RegSetValueExW(run.key, value_name_.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return registry_error("the start at log-on cannot be set", status);
  return {};
}

Status RunKeyAutostart::disable() {
  const LSTATUS status = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, value_name_.c_str());
  // A value that is already absent counts as removed, so disabling twice succeeds.
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return {};
  return registry_error("the start at log-on cannot be removed", status);
}

}  // namespace quorbel::platform::windows_desktop
