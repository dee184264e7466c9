/*
 * Checks that an address is plain http or https text and then has the shell open it. web_address
 * is the gate: open_url converts and passes on only what it accepts.
 */
#include "platform/windows/shell_browser.h"

// These build on windows.h.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "platform/windows/wide_text.h"
#include "support/text.h"
#include "support/windows/win32_error.h"

namespace quorbel::platform::windows_desktop {
namespace {

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool web_address(std::string_view url) {
  const bool web = starts_with_nocase(url, "https://") || starts_with_nocase(url, "http://");
  // The encoding is checked before the code points are walked.
  if (!web || !text::is_valid_utf8(url)) return false;
  for (const text::CodePoint& cp : text::CodePoints(url)) {
    const char32_t c = cp.value;
    // Turns away spaces, control characters and the Unicode line and paragraph separators.
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return false;
  }
  return true;
}

}  // namespace

Status ShellBrowser::open_url(std::string_view url) {
  if (!web_address(url)) return error("not a web address: " + std::string(url));
  const std::wstring address = to_wide(url);
  // The shell may hand the address to a handler through COM; it wants COM on the thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // The call finishes its work before returning, as COM may be closed right after it, and failures
  // come back as a code instead of a message box.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = address.c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool opened = ::ShellExecuteExW(&info) != FALSE;
  // Read before CoUninitialize, which may change it.
  const DWORD code = ::GetLastError();
  // Only a successful initialization is balanced. It fails if the thread already uses another COM
  // mode, and the address is opened all the same.
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (!opened)
    return error("no browser opened " + std::string(url) + ": " + win32_error_text(code));
  return {};
}

}  // namespace quorbel::platform::windows_desktop
