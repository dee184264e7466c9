#include "support/thread_name.h"

#include <windows.h>

#include <string>

#include "support/text.h"

namespace quorbel {
namespace {

using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// SetThreadDescription came with Windows 10 1607; looked up, so that the program still
// starts where it is missing (its threads then keep no names).
SetDescription set_description() {
  static const SetDescription set = [] {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    FARPROC found = kernel ? ::GetProcAddress(kernel, "SetThreadDescription") : nullptr;
    return reinterpret_cast<SetDescription>(reinterpret_cast<void*>(found));
  }();
  return set;
}

}  // namespace

// Windows keeps the whole name; the first 15 bytes are kept all the same, so that a
// thread has the same name on every platform.
void name_this_thread(std::string_view name) {
  const SetDescription set = set_description();
  if (set == nullptr) return;
  const std::u16string wide = text::to_utf16(name.substr(0, 15));
  const std::wstring kept(wide.begin(), wide.end());
  (void)set(::GetCurrentThread(), kept.c_str());
}

}  // namespace quorbel
