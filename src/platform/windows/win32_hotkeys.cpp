/*
 * Turns system-wide key combinations into a queue of press and release events. One service thread
 * owns the window, the keyboard hook and the bindings, so these need no lock; register and
 * unregister calls are sent to its window and block until it has filled in their Request. The hook
 * feeds each key change to on_key, which updates the held modifiers, asks the bindings what
 * changed and queues the resulting events. The queue and the shut flag are shared with other
 * threads under one mutex. Shutting down posts a stop message, which takes everything down on the
 * owning thread and ends its loop.
 */
#include "platform/windows/win32_hotkeys.h"

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/hotkey_bindings.h"
#include "support/thread_name.h"
#include "support/windows/win32_error.h"

namespace quorbel::platform::windows_desktop {

// Letters and digits have their upper-case ASCII codes as virtual keys. A lower-case 'a' is 0x61,
// the code of numpad 1, and so gives 0.
std::uint32_t hotkey_virtual_key(std::uint32_t key_code) {
  if (key_code >= 'A' && key_code <= 'Z') return key_code;
  if (key_code >= '0' && key_code <= '9') return key_code;
  if (key_code >= VK_F1 && key_code <= VK_F12) return key_code;
  switch (key_code) {
    case VK_SPACE:
    case VK_RETURN:
    case VK_TAB:
    case VK_PAUSE:
    case VK_SCROLL:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_INSERT:
    case VK_DELETE:
    case VK_OEM_3:  // `
    case VK_OEM_5:  // backslash
    case VK_OEM_4:  // [
    case VK_OEM_6:  // ]
    case VK_OEM_COMMA:
    case VK_OEM_PLUS:  // =
    case VK_OEM_MINUS:
    case VK_OEM_PERIOD:
    case VK_OEM_7:  // '
    case VK_OEM_1:  // ;
    case VK_OEM_2:  // /
      return key_code;
    default: return 0;
  }
}

unsigned hotkey_win32_modifiers(std::uint32_t modifiers) {
  unsigned m = 0;
  if (modifiers & kShift) m |= MOD_SHIFT;
  if (modifiers & kControl) m |= MOD_CONTROL;
  if (modifiers & kAlt) m |= MOD_ALT;
  if (modifiers & kSuper) m |= MOD_WIN;
  return m;
}

namespace {

constexpr const wchar_t* kWindowClass = L"com.merlisk.app.hotkeys";
// Calls handed to the service's thread: lparam is the Request.
constexpr UINT kRegisterMessage = WM_APP + 1;
constexpr UINT kUnregisterMessage = WM_APP + 2;
// Posted without a Request, so its handler must not touch lparam.
constexpr UINT kStopMessage = WM_APP + 3;
// The ids RegisterHotKey takes from a program.
constexpr int kLastHotkeyAtom = 0xBFFF;

// The Modifier bit of a modifier key, 0 for any other key. The hook reports the keys of
// either side; input made with the side-less codes may arrive with those.
std::uint32_t modifier_of(DWORD vk) {
  switch (vk) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT: return kShift;
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL: return kControl;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU: return kAlt;
    case VK_LWIN:
    case VK_RWIN: return kSuper;
    default: return 0;
  }
}

// Sided codes only, so that a key found held at the start is matched by the sided release the hook
// reports later.
constexpr DWORD kModifierKeys[] = {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL,
                                   VK_LMENU,  VK_RMENU,  VK_LWIN,     VK_RWIN};

// Lives on the caller's stack. SendMessageW returns only after the handler is done, which keeps
// the pointer valid and the result ready to read.
struct Request {
  std::uint32_t id = 0;
  HotkeyCombo combo;
  // What the call answers when the service's thread never handled it.
  Status result = error("the hotkey service has shut down");
};

}  // namespace

struct Win32Hotkeys::State {
  // Shared with next_event and shut_down.
  std::mutex mu;
  std::condition_variable changed;
  std::deque<HotkeyEvent> pending;
  // Goes from false to true once and never back.
  bool shut = false;

  std::thread thread;
  // Keeps its value after the window is destroyed; a later send then fails and leaves the
  // Request's initial error as the answer.
  HWND window = nullptr;  // set before the thread reports its start

  // The service's thread's own.
  HHOOK hook = nullptr;
  HotkeyBindings bindings;             // keyed by virtual key
  std::map<std::uint32_t, int> atoms;  // of RegisterHotKey, by id
  // Each side is kept apart: with both Shift keys held, letting go of the left one still leaves
  // Shift in the mask.
  std::set<DWORD> modifiers_down;      // virtual keys

  // Neither callback is given a user pointer. Both run on the service's thread, the hook because
  // Windows calls a low-level hook on the thread that installed it.
  static thread_local State* current;

  void run(std::promise<Status> started);
  void deliver(HotkeyEvent event) {
    std::lock_guard lock(mu);
    if (shut) return;
    pending.push_back(event);
    changed.notify_one();
  }

  std::uint32_t modifier_mask() const {
    std::uint32_t mask = 0;
    for (DWORD vk : modifiers_down) mask |= modifier_of(vk);
    return mask;
  }

  void on_key(bool down, DWORD vk);
  Status add(std::uint32_t id, HotkeyCombo combo);
  Status remove(std::uint32_t id);
  void stop();

  static LRESULT CALLBACK keyboard_hook(int code, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
};

thread_local Win32Hotkeys::State* Win32Hotkeys::State::current = nullptr;

void Win32Hotkeys::State::on_key(bool down, DWORD vk) {
  if (const std::uint32_t bit = modifier_of(vk)) {
    if (down) {
      modifiers_down.insert(vk);
      return;
    }
    // A side-less release ends both sides, a sided one the side-less press too.
    for (auto it = modifiers_down.begin(); it != modifiers_down.end();) {
      // With VK_LSHIFT and VK_RSHIFT held, a VK_LSHIFT release erases just that entry, while a
      // VK_SHIFT release erases both.
      const bool same = *it == vk || (modifier_of(*it) == bit &&
                                      (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU ||
                                       *it == VK_SHIFT || *it == VK_CONTROL || *it == VK_MENU));
      it = same ? modifiers_down.erase(it) : std::next(it);
    }
    // Must follow the erasing, so that the mask holds only the modifiers still down.
    for (const HotkeyEvent& released : bindings.release_without(modifier_mask())) deliver(released);
    return;
  }
  if (down) {
    // The key's auto-repeat comes as more presses.
    if (auto pressed = bindings.press(vk, modifier_mask())) deliver(*pressed);
    return;
  }
  for (const HotkeyEvent& released : bindings.release_key(vk)) deliver(released);
}

// Must run on the service's thread, since RegisterHotKey refuses a window made by another thread.
// The bindings and atoms are changed only after Windows has accepted the combination, so a failure
// leaves no trace.
Status Win32Hotkeys::State::add(std::uint32_t id, HotkeyCombo combo) {
  if (Status free = bindings.check_free(id, combo); !free) return free;
  const std::uint32_t vk = hotkey_virtual_key(combo.key_code);
  if (vk == 0) return not_a_hotkey_key(combo.key_code);
  // Takes the lowest free id, so removed ones are used again: with 1, 2 and 4 taken, the new
  // hotkey gets 3.
  int atom = 1;
  std::set<int> used;
  for (const auto& [_, a] : atoms) used.insert(a);
  while (used.count(atom)) ++atom;
  if (atom > kLastHotkeyAtom) return error("too many hotkeys");
  if (!::RegisterHotKey(window, atom, hotkey_win32_modifiers(combo.modifiers) | MOD_NOREPEAT, vk)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_HOTKEY_ALREADY_REGISTERED)
      return error("the hotkey is already taken by another program");
    return error("the hotkey cannot be registered: " + win32_error_text(code));
  }
  bindings.add(id, {combo, vk});
  atoms.emplace(id, atom);
  return {};
}

Status Win32Hotkeys::State::remove(std::uint32_t id) {
  auto it = atoms.find(id);
  if (it == atoms.end()) return error("hotkey not registered");
  ::UnregisterHotKey(window, it->second);
  atoms.erase(it);
  return bindings.remove(id);
}

// The hotkeys go first, while the window they belong to still exists. DestroyWindow works only on
// the thread that made the window, and the quit message ends the loop in run().
void Win32Hotkeys::State::stop() {
  for (const auto& [_, atom] : atoms) ::UnregisterHotKey(window, atom);
  atoms.clear();
  bindings.clear();
  if (hook) ::UnhookWindowsHookEx(hook);
  hook = nullptr;
  ::DestroyWindow(window);
  ::PostQuitMessage(0);
}

LRESULT CALLBACK Win32Hotkeys::State::keyboard_hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && current) {
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    // With Alt held, presses arrive as WM_SYSKEYDOWN. The remaining messages of this hook are the
    // two kinds of release.
    current->on_key(wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN, info->vkCode);
  }
  // Every key goes on: the registered combination is kept from the focused window by the
  // registration, not here.
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK Win32Hotkeys::State::window_proc(HWND hwnd, UINT message, WPARAM wparam,
                                                  LPARAM lparam) {
  State* self = current;
  // Other messages carry something else in lparam, so the pointer may be followed only in the
  // register and unregister cases.
  auto* request = reinterpret_cast<Request*>(lparam);
  switch (message) {
    case kRegisterMessage: request->result = self->add(request->id, request->combo); return 0;
    case kUnregisterMessage: request->result = self->remove(request->id); return 0;
    case kStopMessage: self->stop(); return 0;
    // The press was seen by the hook, which also sees the release.
    case WM_HOTKEY: return 0;
    default: return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// Sets the promise exactly once, on failure or when ready, because create_win32_hotkeys blocks on
// it.
void Win32Hotkeys::State::run(std::promise<Status> started) {
  name_this_thread("hotkeys");
  current = this;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = window_proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  // The class belongs to the process and is not unregistered, so a second service finds it already
  // there.
  if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    started.set_value(
        error("global hotkeys: the window cannot be made: " + last_win32_error_text()));
    return;
  }
  window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    started.set_value(
        error("global hotkeys: the window cannot be made: " + last_win32_error_text()));
    return;
  }
  // Thread id 0 covers every thread of the desktop. The calls arrive through this thread's message
  // loop, so the hook depends on the loop below running.
  hook = ::SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook, ::GetModuleHandleW(nullptr), 0);
  if (!hook) {
    // Taken before DestroyWindow can change the last error.
    const std::string why = last_win32_error_text();
    ::DestroyWindow(window);
    window = nullptr;
    started.set_value(error("global hotkeys: the keyboard hook cannot be set: " + why));
    return;
  }
  // Modifiers held already when the service starts count for its first press.
  for (DWORD vk : kModifierKeys) {
    // The high bit means the key is down now.
    if (::GetAsyncKeyState(static_cast<int>(vk)) & 0x8000) modifiers_down.insert(vk);
  }
  started.set_value({});
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
  current = nullptr;
}

Win32Hotkeys::Win32Hotkeys(std::shared_ptr<State> state) : s_(std::move(state)) {}

// The thread uses the State through a raw pointer, so it has to be joined before the State can go.
// This also holds when shut_down was called earlier.
Win32Hotkeys::~Win32Hotkeys() {
  shut_down();
  if (s_->thread.joinable()) s_->thread.join();
}

Status Win32Hotkeys::register_hotkey(std::uint32_t id, HotkeyCombo combo) {
  {
    // The lock is dropped before the send. The service's thread may be waiting for it in
    // deliver(), and would then never get to the message.
    std::lock_guard lock(s_->mu);
    if (s_->shut) return error("the hotkey service has shut down");
  }
  Request request{id, combo};
  ::SendMessageW(s_->window, kRegisterMessage, 0, reinterpret_cast<LPARAM>(&request));
  return request.result;
}

Status Win32Hotkeys::unregister_hotkey(std::uint32_t id) {
  Request request{id, {}};
  ::SendMessageW(s_->window, kUnregisterMessage, 0, reinterpret_cast<LPARAM>(&request));
  return request.result;
}

Result<HotkeyEvent> Win32Hotkeys::next_event() {
  std::unique_lock lock(s_->mu);
  // Testing the state itself covers spurious wake-ups and events queued before the wait began.
  s_->changed.wait(lock, [&] { return s_->shut || !s_->pending.empty(); });
  // Shutting down wins over the queue: events still pending are not handed out.
  if (s_->shut) return error("hotkey service closed");
  HotkeyEvent event = s_->pending.front();
  s_->pending.pop_front();
  return event;
}

// Repeated calls do nothing. The stop is posted, not sent, because waiting for the service's
// thread with the mutex held could deadlock with deliver().
void Win32Hotkeys::shut_down() {
  std::lock_guard lock(s_->mu);
  if (s_->shut) return;
  s_->shut = true;
  s_->changed.notify_all();
  ::PostMessageW(s_->window, kStopMessage, 0, 0);
}

Result<std::shared_ptr<Hotkeys>> create_win32_hotkeys() {
  auto state = std::make_shared<Win32Hotkeys::State>();
  std::promise<Status> started;
  auto answer = started.get_future();
  state->thread = std::thread(
      [s = state.get(), started = std::move(started)]() mutable { s->run(std::move(started)); });
  Status status = answer.get();
  if (!status) {
    // The thread must be joined even after a failed start: destroying a joinable std::thread ends
    // the program.
    state->thread.join();
    return status.error();
  }
  return std::shared_ptr<Hotkeys>(std::make_shared<Win32Hotkeys>(std::move(state)));
}

}  // namespace quorbel::platform::windows_desktop
