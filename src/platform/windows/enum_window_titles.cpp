/*
 * Collects titles through EnumWindows, which calls collect_title before it returns, so the local
 * vector can travel as the LPARAM.
 */
#include "platform/windows/enum_window_titles.h"

#include <windows.h>

#include "platform/windows/wide_text.h"
#include "support/windows/win32_error.h"

namespace quorbel::platform::windows_desktop {
namespace {

BOOL CALLBACK collect_title(HWND window, LPARAM param) {
  auto& titles = *reinterpret_cast<std::vector<std::string>*>(param);
  // TRUE moves on to the next window; FALSE would end the listing and make EnumWindows fail.
  if (!::IsWindowVisible(window)) return TRUE;
  const int length = ::GetWindowTextLengthW(window);
  if (length <= 0) return TRUE;
  // One extra place for the terminating null: length 5 needs 6. The title may change meanwhile, so
  // the count actually read sets the final size.
  std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
  const int read = ::GetWindowTextW(window, title.data(), length + 1);
  if (read <= 0) return TRUE;
  title.resize(static_cast<std::size_t>(read));
  titles.push_back(from_wide(title));
  return TRUE;
}

}  // namespace

Result<std::vector<std::string>> EnumWindowTitles::visible_titles() {
  std::vector<std::string> titles;
  if (!::EnumWindows(collect_title, reinterpret_cast<LPARAM>(&titles))) {
    return error("the windows cannot be listed: " + last_win32_error_text());
  }
  return titles;
}

}  // namespace quorbel::platform::windows_desktop
