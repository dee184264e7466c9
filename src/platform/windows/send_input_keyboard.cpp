#include "platform/windows/send_input_keyboard.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "support/windows/unique_handle.h"
#include "support/windows/win32_error.h"

namespace quorbel::platform::windows_desktop {
namespace {

// Inputs per SendInput call: the system inserts each call's inputs without other input
// between them, and a bounded call keeps a long dictation from holding the queue at once.
constexpr std::size_t kInputsPerCall = 128;

// The mandatory integrity level of a process's token, or the error of reading it.
Result<std::uint32_t> integrity_of(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return error(last_win32_error_text());
  UniqueHandle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &size);
  if (size == 0) return error(last_win32_error_text());
  std::vector<std::uint8_t> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenIntegrityLevel, buffer.data(), size, &size)) {
    return error(last_win32_error_text());
  }
  const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
  const UCHAR count = *::GetSidSubAuthorityCount(label->Label.Sid);
  if (count == 0) return error("the token's integrity label has no level");
  return static_cast<std::uint32_t>(*::GetSidSubAuthority(label->Label.Sid, count - 1));
}

// Whether typed keys reach the foreground window. A process whose token cannot even be
// read by this one (access denied) is of higher integrity or another user's: the system
// would drop the keys there as well.
Status foreground_reachable(std::uint32_t own) {
  HWND window = ::GetForegroundWindow();
  if (!window) return {};
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  if (pid == 0) return {};
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) {
    if (::GetLastError() == ERROR_ACCESS_DENIED) return error(kHigherIntegrityError);
    return {};  // gone meanwhile: there is nothing to protect
  }
  auto level = integrity_of(process.get());
  if (!level) {
    if (::GetLastError() == ERROR_ACCESS_DENIED) return error(kHigherIntegrityError);
    return {};
  }
  if (*level > own) return error(kHigherIntegrityError);
  return {};
}

INPUT input_of(const KeyEvent& key) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  switch (key.kind) {
    case KeyEvent::Kind::Unit:
      in.ki.wScan = static_cast<WORD>(key.unit);
      in.ki.dwFlags = KEYEVENTF_UNICODE;
      break;
    case KeyEvent::Kind::Enter: in.ki.wVk = VK_RETURN; break;
    case KeyEvent::Kind::Tab: in.ki.wVk = VK_TAB; break;
  }
  if (!key.down) in.ki.dwFlags |= KEYEVENTF_KEYUP;
  return in;
}

}  // namespace

SendInputKeyboard::SendInputKeyboard(std::optional<std::uint32_t> own_integrity)
    : own_integrity_(own_integrity) {}

Status SendInputKeyboard::send(const std::vector<KeyEvent>& batch) {
  std::lock_guard lock(mu_);
  if (!own_integrity_) {
    auto own = integrity_of(::GetCurrentProcess());
    if (!own) return error("the program's own integrity level is unknown: " + own.error_text());
    own_integrity_ = *own;
  }
  if (Status reachable = foreground_reachable(*own_integrity_); !reachable) return reachable;

  std::vector<INPUT> inputs;
  inputs.reserve(batch.size());
  for (const KeyEvent& key : batch) inputs.push_back(input_of(key));
  for (std::size_t at = 0; at < inputs.size(); at += kInputsPerCall) {
    const auto n = static_cast<UINT>(std::min(kInputsPerCall, inputs.size() - at));
    if (::SendInput(n, inputs.data() + at, sizeof(INPUT)) != n) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_ACCESS_DENIED) return error(kHigherIntegrityError);
      return error("the system refused the keys: " + win32_error_text(code));
    }
  }
  return {};
}

}  // namespace quorbel::platform::windows_desktop
