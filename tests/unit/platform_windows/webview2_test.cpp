// The desktop where no WebView2 runtime can run (Wine here): the user is told once to
// install it, with the engine's answer logged, and the program keeps running without its
// pages: posted tasks run while the message is up, windows without a page still open, and
// the loop ends on request.
#include <gtest/gtest.h>
// These build on windows.h.
// clang-format off
#include <windows.h>
// clang-format on

#include <string>
#include <vector>

#include "desktop_loop.h"
#include "log_capture/log_capture.h"
#include "platform/windows/webview2_pages.h"
#include "platform/windows/win32_desktop.h"
#include "test_env/wait_until.h"

namespace quorbel::platform::windows_desktop {
namespace {

using test_loop::Loop;

// The message boxes of this process titled as the program's message.
std::vector<HWND> messages_shown() {
  struct Found {
    std::vector<HWND> boxes;
  } found;
  ::EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(hwnd, &pid);
        wchar_t cls[32] = {}, title[64] = {};
        ::GetClassNameW(hwnd, cls, 32);
        ::GetWindowTextW(hwnd, title, 64);
        if (pid == ::GetCurrentProcessId() && std::wstring(cls) == L"#32770" &&
            std::wstring(title) == kMessageTitle && ::IsWindowVisible(hwnd))
          reinterpret_cast<Found*>(data)->boxes.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.boxes;
}

// The texts of a dialog's static controls.
std::vector<std::wstring> texts_of(HWND dialog) {
  std::vector<std::wstring> texts;
  ::EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t cls[32] = {};
        ::GetClassNameW(child, cls, 32);
        if (_wcsicmp(cls, L"Static") == 0) {
          std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(child)) + 1, L'\0');
          text.resize(static_cast<std::size_t>(
              ::GetWindowTextW(child, text.data(), static_cast<int>(text.size()))));
          if (!text.empty()) reinterpret_cast<std::vector<std::wstring>*>(data)->push_back(text);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

TEST(MissingWebViewRuntime, TheUserIsToldOnceAndTheProgramRunsOn) {
  test::LogCapture log;
  Loop loop;
  ASSERT_NE(loop.desktop(), nullptr) << loop.failure();
  Win32Desktop& desktop = *loop.desktop();
  const auto build = [&](WindowOptions options) {
    return loop.on_main([&] { return desktop.build_window(options); });
  };

  Status first = build({.label = "history", .page = "/history.html"});
  ASSERT_FALSE(first) << "a page opened without a WebView2 runtime";
  EXPECT_EQ(first.error_text(), kNoWebEngine);
  EXPECT_FALSE(loop.on_main([&] { return desktop.window_exists("history"); }));

  std::vector<HWND> shown;
  ASSERT_TRUE(test::wait_until([&] { return !(shown = messages_shown()).empty(); },
                               "the message about the missing runtime"));
  const std::vector<std::wstring> texts = texts_of(shown[0]);
  EXPECT_NE(std::find(texts.begin(), texts.end(), kNoRuntimeMessage), texts.end())
      << "the message box does not say to install the runtime";

  // The engine's answer is in the log, as a code one can look up.
  bool logged = false;
  for (const std::string& line : log.lines()) {
    logged |= line.find("merlisk::desktop") != std::string::npos &&
              line.find(R"(hresult="0x8)") != std::string::npos;
  }
  EXPECT_TRUE(logged) << "the HRESULT was not logged";

  // While the message is up the loop runs posted tasks; a later page fails at once, and
  // says nothing more to the user (a second message would be up before this task runs).
  Status second = build({.label = "indicator", .page = "/indicator.html", .visible = false});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error_text(), kNoWebEngine);
  EXPECT_EQ(loop.on_main([] { return 1; }), 1);
  EXPECT_EQ(messages_shown().size(), 1u) << "the user was told more than once";
  ASSERT_TRUE(build({.label = "plain"})) << "a window without a page could not open";

  ::PostMessageW(shown[0], WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(test::wait_until([&] { return messages_shown().empty(); }, "the message to close"));
  EXPECT_EQ(loop.on_main([&] { return desktop.window_exists("plain"); }), true);

  loop.prevent_exit = false;
  desktop.request_exit(4);
  EXPECT_EQ(loop.wait_for_end(), 4);
}

}  // namespace
}  // namespace quorbel::platform::windows_desktop
