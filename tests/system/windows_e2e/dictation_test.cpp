// The program end to end on the Win32 layer under Wine, with the fake services
// (e2e_program.cpp): without a WebView2 runtime it says so once in a message box and keeps
// running from the tray, and a dictation by push-to-talk reaches an edit control of this
// test exactly. It runs in a test session of its own (run-e2e-session), where the
// virtual microphone hears what is played into the sink "mic_feed".
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "host_command.h"
#include "message_pump.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32_desktop.h"
#include "program_fixture.h"

namespace quorbel {
namespace {

using namespace std::chrono_literals;
using platform::windows_desktop::from_wide;

const std::wstring kAnswer = L"Grüße, naïve café — 5 €";
// Wine's notification area and the class of each icon in it.
constexpr const wchar_t* kWineTrayClass = L"__winex11_standalone_tray";
constexpr const wchar_t* kWineTrayIconClass = L"__winex11_tray_icon";

// Waits for `done` while this thread handles its windows' messages (the edit control's
// typed keys among them).
template <class F>
::testing::AssertionResult pump_until(F&& done, std::string_view what,
                                      std::chrono::milliseconds base = 10s) {
  return test::wait_until(
      [&] {
        test::pump_messages();
        return done();
      },
      what, base);
}

std::wstring window_text(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The visible dialog windows (a message box is one) of the process `pid`.
std::vector<HWND> dialogs_of(DWORD pid) {
  struct Search {
    DWORD pid;
    std::vector<HWND> found;
  } search{pid, {}};
  ::EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(hwnd, &owner);
        wchar_t cls[32] = {};
        ::GetClassNameW(hwnd, cls, 32);
        if (owner == s->pid && ::IsWindowVisible(hwnd) && std::wstring(cls) == L"#32770")
          s->found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The longest text of the box's static controls: its message (the other is its icon).
std::wstring message_of(HWND box) {
  std::wstring longest;
  for (HWND child = ::FindWindowExW(box, nullptr, L"Static", nullptr); child;
       child = ::FindWindowExW(box, child, L"Static", nullptr)) {
    std::wstring text = window_text(child);
    if (text.size() > longest.size()) longest = text;
  }
  return longest;
}

bool tray_icon_shown() {
  HWND tray = ::FindWindowW(kWineTrayClass, nullptr);
  if (!tray || !::IsWindowVisible(tray)) return false;
  HWND icon = ::FindWindowExW(tray, nullptr, kWineTrayIconClass, nullptr);
  return icon && ::IsWindowVisible(icon);
}

void send_key(WORD vk, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = KEYEVENTF_EXTENDEDKEY | (down ? 0 : KEYEVENTF_KEYUP);
  ASSERT_EQ(::SendInput(1, &in, sizeof(INPUT)), 1u);
}

// An edit control of this test's thread, a window of its own: where the dictation goes.
struct EditTarget {
  HWND edit =
      ::CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE | ES_AUTOHSCROLL, 100,
                        100, 480, 160, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  EditTarget() = default;
  EditTarget(const EditTarget&) = delete;
  EditTarget& operator=(const EditTarget&) = delete;
  ~EditTarget() { ::DestroyWindow(edit); }
  // In front with the focus, taking them when another window has.
  bool focused() {
    if (::GetForegroundWindow() != edit) ::SetForegroundWindow(edit);
    if (::GetFocus() != edit) ::SetFocus(edit);
    return ::GetForegroundWindow() == edit && ::GetFocus() == edit;
  }
};

class WindowsDictation : public test::Program {
 protected:
  std::string log() const { return test::read_file(log_file()); }
  bool logged(const std::string& needle) const { return log().find(needle) != std::string::npos; }
  std::string log_tail() const {
    const std::string text = log();
    return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
  }
};

TEST_F(WindowsDictation, WithoutTheRuntimeTheMessageShowsOnceAndPushToTalkTypesIntoAnEdit) {
  const std::string tone = test::tone_wav(440, 2);
  EditTarget target;
  ASSERT_TRUE(target.edit) << "no edit control: " << ::GetLastError();

  test::Child program({}, env());
  const auto pid = static_cast<DWORD>(program.id());
  ASSERT_TRUE(pump_until([&] { return logged("signed in as ana@example.com"); },
                         "the sign-in before the start"))
      << log_tail();

  // The first run opens the main window, which cannot show its page: one message says why.
  HWND box = nullptr;
  ASSERT_TRUE(pump_until(
      [&] {
        auto boxes = dialogs_of(pid);
        box = boxes.empty() ? nullptr : boxes.front();
        return box != nullptr;
      },
      "the message about the missing runtime", 30s))
      << log_tail();
  EXPECT_EQ(window_text(box), platform::windows_desktop::kMessageTitle);
  EXPECT_EQ(message_of(box), platform::windows_desktop::kNoRuntimeMessage);
  EXPECT_TRUE(logged("no WebView2 runtime is installed")) << log_tail();
  ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ASSERT_TRUE(pump_until([&] { return dialogs_of(pid).empty(); }, "the message to close"));

  ASSERT_TRUE(pump_until([&] { return tray_icon_shown(); }, "the tray icon", 30s)) << log_tail();
  EXPECT_TRUE(logged("tray icon shown in the notification area")) << log_tail();
  // Registered once the keyboard hook that sees the press and the release is in place.
  ASSERT_TRUE(pump_until([&] { return logged("registered PTT hotkey: PageUp"); },
                         "the push-to-talk hotkey's registration"))
      << log_tail();

  ASSERT_TRUE(pump_until([&] { return target.focused(); }, "the edit control to take the focus"));
  send_key(VK_PRIOR, true);
  ASSERT_TRUE(pump_until([&] { return logged("capture started"); }, "the push-to-talk press"))
      << log_tail();
  // The hold lasts as long as the tone plays into the microphone.
  test::play("mic_feed", tone);
  send_key(VK_PRIOR, false);

  ASSERT_TRUE(pump_until([&] { return window_text(target.edit) == kAnswer; },
                         "the answer in the edit control", 30s))
      << "the edit holds \"" << from_wide(window_text(target.edit)) << "\"\n"
      << log_tail();
  EXPECT_TRUE(pump_until([&] { return logged("typed transcript into focused app"); },
                         "the typing in the log"));
  // Still running, and the message was not shown again by the dictation's windows.
  EXPECT_TRUE(dialogs_of(pid).empty());
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  ASSERT_TRUE(process);
  DWORD code = 0;
  EXPECT_TRUE(::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE)
      << "ended with " << code;
  ::CloseHandle(process);
}

}  // namespace
}  // namespace quorbel
