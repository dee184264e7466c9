#include "platform/windows/win32_clipboard.h"

#include <windows.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/windows/wide_text.h"
#include "support/windows/win32_error.h"

namespace quorbel::platform::windows_desktop {
namespace {

// Another program (a clipboard manager, a remote session) may hold the clipboard open for
// a moment; it is retried for about this long.
constexpr int kOpenAttempts = 50;
constexpr std::chrono::milliseconds kOpenPause{20};

// The clipboard's owner: a clipboard opened without a window cannot be given data.
struct OwnerWindow {
  HWND hwnd = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
  ~OwnerWindow() {
    if (hwnd) ::DestroyWindow(hwnd);
  }
};

struct ClipboardSession {
  bool open = false;
  ~ClipboardSession() {
    if (open) ::CloseClipboard();
  }
};

}  // namespace

Status Win32Clipboard::set_text(std::string_view text) {
  const std::wstring wide = to_wide(text);
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory)
    return error("the clipboard's text could not be allocated: " + last_win32_error_text());
  void* target = ::GlobalLock(memory);
  if (!target) {
    const std::string why = last_win32_error_text();
    ::GlobalFree(memory);
    return error("the clipboard's text could not be allocated: " + why);
  }
  std::memcpy(target, wide.c_str(), bytes);
  ::GlobalUnlock(memory);

  OwnerWindow owner;
  if (!owner.hwnd) {
    const std::string why = last_win32_error_text();
    ::GlobalFree(memory);
    return error("the clipboard cannot be opened: " + why);
  }
  ClipboardSession clipboard;
  for (int attempt = 0; attempt < kOpenAttempts && !clipboard.open; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kOpenPause);
    clipboard.open = ::OpenClipboard(owner.hwnd) != FALSE;
  }
  if (!clipboard.open) {
    const std::string why = last_win32_error_text();
    ::GlobalFree(memory);
    return error("the clipboard is held by another program: " + why);
  }
  if (!::EmptyClipboard()) {
    const std::string why = last_win32_error_text();
    ::GlobalFree(memory);
    return error("the clipboard cannot be emptied: " + why);
  }
  // The system owns the memory once it took it.
  if (!::SetClipboardData(CF_UNICODETEXT, memory)) {
    const std::string why = last_win32_error_text();
    ::GlobalFree(memory);
    return error("the clipboard refused the text: " + why);
  }
  return {};
}

}  // namespace quorbel::platform::windows_desktop
