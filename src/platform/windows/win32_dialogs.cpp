/*
 * Shows modal Windows dialogs and blocks the caller until the user has answered. Both entry points
 * refuse the main thread, look up the owner window by its label and turn the outcome into a
 * Result. The file chooser runs on a short-lived COM thread that is joined before the answer is
 * returned, so it can work on the caller's variables by reference. The message box stays on the
 * caller's thread, where a hook finds the button texts through a thread-local pointer that is set
 * just for the length of the call.
 */
#include "platform/windows/win32_dialogs.h"

// These build on windows.h.
// clang-format off
#include <windows.h>
#include <shobjidl.h>
// clang-format on

#include <fmt/format.h>

#include <memory>

#include "platform/windows/wide_text.h"
#include "support/windows/win32_error.h"

namespace quorbel::platform::windows_desktop {
namespace {

constexpr const char* kMainThreadError = "a dialog cannot wait on the main thread";

std::string hresult_text(HRESULT hr) {
  // The cast keeps a failure code, negative as an HRESULT, from printing with a minus sign. The
  // width of 10 includes the 0x, so E_FAIL reads 0x80004005.
  return fmt::format("HRESULT {:#010x}", static_cast<std::uint32_t>(hr));
}

struct Releaser {
  void operator()(IUnknown* p) const { p->Release(); }
};
template <class T>
using ComRef = std::unique_ptr<T, Releaser>;

// "&" marks a button's access key; a label shows it as it is.
std::wstring button_text(const std::string& label) {
  // Doubling the mark makes Windows draw it: "Save & quit" is passed on as "Save && quit".
  std::wstring text;
  for (wchar_t c : to_wide(label)) {
    if (c == L'&') text += L'&';
    text += c;
  }
  return text;
}

// The labels the message box of this thread gets as it opens.
struct ButtonLabels {
  std::wstring ok;
  std::wstring cancel;  // empty: the box has no Cancel button
};
// A CBT hook procedure has no parameter for user data, so the labels reach it through this
// pointer. It refers to a local of message() and must be null again before that returns.
thread_local const ButtonLabels* t_labels = nullptr;

LRESULT CALLBACK rename_buttons(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE && t_labels) {
    auto* box = reinterpret_cast<HWND>(wparam);
    wchar_t cls[16] = {};
    // Other windows of this thread can be activated too; #32770 is the system's dialog class. A
    // longer class name is cut to 15 characters and cannot match by accident.
    if (::GetClassNameW(box, cls, 16) && std::wstring_view(cls) == L"#32770") {
      ::SetDlgItemTextW(box, IDOK, t_labels->ok.c_str());
      if (!t_labels->cancel.empty()) ::SetDlgItemTextW(box, IDCANCEL, t_labels->cancel.c_str());
    }
  }
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

using Chosen = std::optional<std::vector<std::string>>;

Result<Chosen> show_file_dialog(const OpenFileOptions& options, HWND owner) {
  IFileOpenDialog* made = nullptr;
  HRESULT hr = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFileOpenDialog, reinterpret_cast<void**>(&made));
  if (FAILED(hr)) return error("the file dialog cannot be made: " + hresult_text(hr));
  ComRef<IFileOpenDialog> dialog(made);

  FILEOPENDIALOGOPTIONS flags = 0;
  // The new flags are added to the dialog's defaults, which SetOptions would otherwise replace.
  dialog->GetOptions(&flags);
  flags |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
  flags |= options.directory ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
  if (options.multiple) flags |= FOS_ALLOWMULTISELECT;
  dialog->SetOptions(flags);
  if (!options.title.empty()) dialog->SetTitle(to_wide(options.title).c_str());

  // The texts must stay while the dialog holds their pointers.
  std::vector<std::wstring> names;
  std::vector<std::wstring> patterns;
  for (const FileFilter& f : options.filters) {
    std::wstring pattern;
    for (const std::string& ext : f.extensions) {
      if (!pattern.empty()) pattern += L';';
      pattern += L"*." + to_wide(ext);
    }
    names.push_back(to_wide(f.name));
    patterns.push_back(std::move(pattern));
  }
  if (!options.directory && !names.empty()) {
    // Built only once both vectors are complete: a push_back that reallocates can move the
    // characters of short strings and leave earlier pointers dangling.
    std::vector<COMDLG_FILTERSPEC> specs;
    for (std::size_t i = 0; i < names.size(); ++i)
      specs.push_back({names[i].c_str(), patterns[i].c_str()});
    dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    // File type indexes count from 1, so this selects the first filter.
    dialog->SetFileTypeIndex(1);
  }

  hr = dialog->Show(owner);
  // Show reports a cancel as a failure code, so it has to be told apart before the general check.
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return Chosen{};
  if (FAILED(hr)) return error("the file dialog failed: " + hresult_text(hr));

  IShellItemArray* results = nullptr;
  hr = dialog->GetResults(&results);
  if (FAILED(hr)) return error("the file dialog gave no choice: " + hresult_text(hr));
  ComRef<IShellItemArray> items(results);
  DWORD count = 0;
  items->GetCount(&count);
  std::vector<std::string> paths;
  for (DWORD i = 0; i < count; ++i) {
    IShellItem* item = nullptr;
    if (FAILED(items->GetItemAt(i, &item))) continue;
    ComRef<IShellItem> held(item);
    // The shell allocates this text and the caller frees it, after the conversion.
    PWSTR path = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
      paths.push_back(from_wide(path));
      ::CoTaskMemFree(path);
    }
  }
  // Items without a file system path were skipped, so a choice of nothing else is answered like a
  // cancel.
  if (paths.empty()) return Chosen{};
  return Chosen{std::move(paths)};
}

}  // namespace

Win32Dialogs::Win32Dialogs(WindowOfLabel window_of)
    : window_of_(std::move(window_of)), main_thread_(std::this_thread::get_id()) {}

HWND Win32Dialogs::owner(const std::string& label) const {
  return label.empty() || !window_of_ ? nullptr : window_of_(label);
}

Result<std::optional<std::vector<std::string>>> Win32Dialogs::open_file(
    const OpenFileOptions& options) {
  if (std::this_thread::get_id() == main_thread_) return error(kMainThreadError);
  const HWND parent = owner(options.parent);
  Result<Chosen> answer = error("the file dialog did not run");
  // A thread of its own: the dialog needs a single-threaded apartment, which the caller's
  // thread may not be.
  std::thread([&] {
    const HRESULT init =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // A failed start must not be balanced by CoUninitialize, hence the early return. On success,
    // show_file_dialog has released its interfaces by the time COM is closed.
    if (FAILED(init)) {
      answer = error("the file dialog cannot start COM: " + hresult_text(init));
      return;
    }
    answer = show_file_dialog(options, parent);
    ::CoUninitialize();
  }).join();
  return answer;
}

Result<std::string> Win32Dialogs::message(const MessageOptions& options) {
  if (std::this_thread::get_id() == main_thread_) return error(kMainThreadError);
  const ButtonLabels labels{button_text(options.ok_label), button_text(options.cancel_label)};
  UINT type = options.cancel_label.empty() ? MB_OK : MB_OKCANCEL;
  type |= options.kind == MessageKind::Error     ? MB_ICONERROR
          : options.kind == MessageKind::Warning ? MB_ICONWARNING
                                                 : MB_ICONINFORMATION;
  type |= MB_SETFOREGROUND;
  // Limited to the current thread, so dialogs opened by other threads keep their own button texts.
  HHOOK hook = ::SetWindowsHookExW(WH_CBT, rename_buttons, nullptr, ::GetCurrentThreadId());
  if (!hook) return error("the message box cannot be labelled: " + last_win32_error_text());
  t_labels = &labels;
  const int pressed = ::MessageBoxW(owner(options.parent), to_wide(options.text).c_str(),
                                    to_wide(options.title).c_str(), type);
  // Read before the unhooking below, which may overwrite the thread's last error.
  const DWORD why = ::GetLastError();
  t_labels = nullptr;
  ::UnhookWindowsHookEx(hook);
  if (pressed == 0) return error("the message box cannot be shown: " + win32_error_text(why));
  // Closed without a button: the answer of the cancel button, or OK when it has none.
  if (pressed == IDOK || options.cancel_label.empty()) return options.ok_label;
  return options.cancel_label;
}

}  // namespace quorbel::platform::windows_desktop
