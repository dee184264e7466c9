// The data folders' roots on Windows: APPDATA and LOCALAPPDATA when set, else the user's
// known folders they normally name. Read wide, as the folders' names may be outside
// the system's code page.
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "framework/app_handle.h"

namespace quorbel {
namespace {

std::wstring env(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n < value.size()) {
      value.resize(n);  // 0 when unset
      return value;
    }
    value.resize(n);  // n counts the terminator when the buffer was too small
  }
}

Result<std::filesystem::path> known_folder(const KNOWNFOLDERID& id, const char* what) {
  PWSTR path = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  if (FAILED(hr)) {
    ::CoTaskMemFree(path);
    return error(std::string("no ") + what + " folder: the system did not name it");
  }
  std::filesystem::path folder(path);
  ::CoTaskMemFree(path);
  return folder;
}

Result<std::filesystem::path> root(const wchar_t* variable, const KNOWNFOLDERID& id,
                                   const char* what) {
  const std::wstring v = env(variable);
  if (!v.empty()) return std::filesystem::path(v);
  return known_folder(id, what);
}

}  // namespace

Result<std::filesystem::path> roaming_data_root() {
  return root(L"APPDATA", FOLDERID_RoamingAppData, "roaming application data");
}

Result<std::filesystem::path> local_data_root() {
  return root(L"LOCALAPPDATA", FOLDERID_LocalAppData, "local application data");
}

}  // namespace quorbel
