// The Win32 desktop for real, under Wine on a virtual display: its loop on a thread of its
// own runs tasks posted from other threads in order, raises and honours exit requests, and
// keeps windows by label with the options the core gives them (windows without a page
// here: this machine has no WebView2 runtime).
#include <gtest/gtest.h>
// These build on windows.h.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_loop.h"
#include "platform/window_label.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32_desktop.h"
#include "test_env/latch.h"
#include "test_env/test_folder.h"
#include "test_env/wait_until.h"
#include "windows/windows.h"

namespace quorbel::platform::windows_desktop {
namespace {

// This binary started as a copy that restarts once: `--restart-probe <folder> [args...]`.
constexpr const wchar_t* kRestartProbe = L"--restart-probe";

std::vector<std::wstring> own_arguments() {
  std::vector<std::wstring> args;
  int argc = 0;
  if (wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    ::LocalFree(argv);
  }
  return args;
}

// The arguments of this copy, one to a line, in `file` of the folder (whole or not at all).
void write_arguments(const std::filesystem::path& folder, const wchar_t* file) {
  const std::filesystem::path part = folder / (std::wstring(file) + L".part");
  {
    std::ofstream out(part, std::ios::binary);
    for (const std::wstring& arg : own_arguments()) out << from_wide(arg) << '\n';
  }
  std::filesystem::rename(part, folder / file);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The first copy notes its arguments and restarts from its loop; the copy it starts notes
// its own and ends.
int restart_probe() {
  const std::vector<std::wstring> args = own_arguments();
  const std::filesystem::path folder = args.at(2);
  if (std::filesystem::exists(folder / L"second")) return 2;  // restarted twice
  if (std::filesystem::exists(folder / L"first")) {
    write_arguments(folder, L"second");
    return 0;
  }
  write_arguments(folder, L"first");
  test_loop::NoBrowser browser;
  auto desktop = Win32Desktop::create(browser);
  if (!desktop) return 3;
  (void)(*desktop)->post([&] {
    (*desktop)->restart();
    (*desktop)->request_exit(4);  // the restart failed
  });
  return (*desktop)->run([](RunEvent&) {});
}

namespace {

using test_loop::Loop;
using test_loop::SeenEvent;
using Kind = RunEvent::Kind;

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(loop.desktop(), nullptr) << loop.failure(); }
  Win32Desktop& desktop() { return *loop.desktop(); }

  // Builds a window without a page on the main thread.
  Status build(WindowOptions options) {
    return loop.on_main([&] { return desktop().build_window(options); });
  }
  HWND handle(const std::string& label) {
    return loop.on_main([&] { return desktop().window_handle(label); });
  }

  Loop loop;
};

TEST_F(DesktopTest, TasksFromEveryThreadRunInTheirPostingOrderAfterReady) {
  constexpr int kThreads = 4;
  constexpr int kTasks = 300;
  std::vector<std::pair<int, int>> ran;  // main thread
  bool ready_first = true;               // main thread
  {
    test::Latch start(kThreads);
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int i = 0; i < kTasks; ++i) {
          ASSERT_TRUE(desktop().post([&, t, i] {
            if (ran.empty())
              ready_first = !loop.events().empty() && loop.events()[0].kind == Kind::Ready;
            ran.emplace_back(t, i);
          }));
        }
      });
    }
    for (auto& p : posters) p.join();
  }
  const auto seen = loop.on_main([&] { return ran; });
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kTasks));
  std::vector<int> next(kThreads, 0);
  for (const auto& [t, i] : seen) {
    ASSERT_EQ(i, next[t]) << "thread " << t << "'s tasks ran out of order";
    ++next[t];
  }
  EXPECT_TRUE(loop.on_main([&] { return ready_first; })) << "a task ran before Ready";
}

// A prevented request keeps the loop running; the next one ends it with its code, after the
// tasks queued before it and without the ones queued behind it; then posting fails.
TEST_F(DesktopTest, ExitRequestsArePreventedOrEndTheLoop) {
  desktop().request_exit(3);
  EXPECT_EQ(loop.on_main([] { return 7; }), 7) << "the loop stopped at a prevented request";

  bool before = false, behind = false;  // main thread
  test::Latch gate(1);
  ASSERT_TRUE(desktop().post([&] { gate.wait(); }));
  ASSERT_TRUE(desktop().post([&] { before = true; }));
  loop.prevent_exit = false;
  desktop().request_exit(5);
  ASSERT_TRUE(desktop().post([&] { behind = true; }));
  gate.count_down();

  EXPECT_EQ(loop.wait_for_end(), 5);
  EXPECT_TRUE(before);
  EXPECT_FALSE(behind) << "a task queued behind the exit request ran";
  const std::vector<SeenEvent> expected{
      {Kind::Ready, 0}, {Kind::ExitRequested, 3}, {Kind::ExitRequested, 5}, {Kind::Exit, 5}};
  EXPECT_EQ(loop.events(), expected);
  Status late = desktop().post([] {});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error_text(), "event loop closed");
}

TEST_F(DesktopTest, ClosingTheLastWindowRaisesAnExitRequest) {
  ASSERT_TRUE(build({.label = "one"}));
  ASSERT_TRUE(build({.label = "two"}));
  const auto requests = [&] {
    int n = 0;
    for (const SeenEvent& e : loop.events()) n += e.kind == Kind::ExitRequested;
    return n;
  };
  ASSERT_TRUE(loop.on_main([&] { return desktop().close_window("one"); }));
  // A request raised by the close would run before this task.
  loop.on_main([] {});
  EXPECT_EQ(requests(), 0) << "a window remained open";
  ASSERT_TRUE(loop.on_main([&] { return desktop().close_window("two"); }));
  loop.on_main([] {});
  EXPECT_EQ(requests(), 1);
  EXPECT_EQ(loop.events().back(), (SeenEvent{Kind::ExitRequested, 0}));
  EXPECT_FALSE(loop.on_main([&] { return desktop().window_exists("two"); }));
}

TEST_F(DesktopTest, WindowsAreKeptByLabel) {
  ASSERT_TRUE(build({.label = "main", .title = "Quorbel main"}));
  Status twice = build({.label = "main"});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error_text(), "a window with the label `main` already exists");
  HWND main = handle("main");
  ASSERT_NE(main, nullptr);
  wchar_t title[64] = {};
  ::GetWindowTextW(main, title, 64);
  EXPECT_STREQ(title, L"Quorbel main");

  // Every operation on a label no window has fails with the rule's text.
  struct Case {
    const char* what;
    std::function<Status(Desktop&)> call;
    std::string text;
  };
  const std::string missing = window_not_found("nope");
  const std::string geometry(kWindowNotFound);
  const Case cases[] = {
      {"focus", [](Desktop& d) { return d.focus_window("nope"); }, missing},
      {"close", [](Desktop& d) { return d.close_window("nope"); }, missing},
      {"show", [](Desktop& d) { return d.show_window("nope"); }, missing},
      {"hide", [](Desktop& d) { return d.hide_window("nope"); }, missing},
      {"set_position",
       [](Desktop& d) {
         return d.set_position("nope", {1, 2});
       },
       geometry},
      {"outer_position",
       [](Desktop& d) -> Status {
         auto r = d.outer_position("nope");
         return r ? Status{} : Status(r.error());
       },
       geometry},
      {"scale_factor",
       [](Desktop& d) -> Status {
         auto r = d.scale_factor("nope");
         return r ? Status{} : Status(r.error());
       },
       geometry},
  };
  for (const Case& c : cases) {
    Status s = loop.on_main([&] { return c.call(desktop()); });
    ASSERT_FALSE(s) << c.what;
    EXPECT_EQ(s.error_text(), c.text) << c.what;
  }
  EXPECT_FALSE(loop.on_main([&] { return desktop().window_visible("nope"); }));
  EXPECT_TRUE(loop.on_main([&] { return desktop().window_exists("main"); }));
  EXPECT_EQ(handle("main"), main) << "a failed operation touched the window";
}

TEST_F(DesktopTest, ShownAndHiddenWindows) {
  ASSERT_TRUE(build({.label = "hidden", .visible = false}));
  ASSERT_TRUE(build({.label = "shown"}));
  const auto visible = [&](const char* label) {
    return loop.on_main([&] { return desktop().window_visible(label); });
  };
  EXPECT_FALSE(visible("hidden"));
  EXPECT_TRUE(visible("shown"));
  ASSERT_TRUE(loop.on_main([&] { return desktop().show_window("hidden"); }));
  EXPECT_TRUE(visible("hidden"));
  ASSERT_TRUE(loop.on_main([&] { return desktop().hide_window("shown"); }));
  EXPECT_FALSE(visible("shown"));
  EXPECT_TRUE(loop.on_main([&] { return desktop().window_exists("shown"); }));
}

// Each option of the core as the window's style.
TEST_F(DesktopTest, OptionsBecomeTheWindowsStyle) {
  struct Case {
    WindowOptions options;
    DWORD style_set, style_clear, ex_set, ex_clear;
  };
  const Case cases[] = {
      {{.label = "plain"},
       WS_CAPTION | WS_THICKFRAME,
       WS_POPUP,
       0,
       WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE},
      {{.label = "fixed", .resizable = false}, WS_CAPTION, WS_THICKFRAME | WS_MAXIMIZEBOX, 0, 0},
      {{.label = "bare", .decorations = false}, WS_POPUP, WS_CAPTION, 0, 0},
      {{.label = "top", .always_on_top = true}, 0, 0, WS_EX_TOPMOST, 0},
      {{.label = "no-button", .skip_taskbar = true}, 0, 0, WS_EX_TOOLWINDOW, 0},
      {{.label = "overlay", .overlay = true}, 0, 0, WS_EX_TOOLWINDOW, 0},
      {{.label = "unfocused", .focus = false}, 0, 0, WS_EX_NOACTIVATE, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(build(c.options)) << c.options.label;
    HWND hwnd = handle(c.options.label);
    const auto style = static_cast<DWORD>(::GetWindowLongW(hwnd, GWL_STYLE));
    const auto ex = static_cast<DWORD>(::GetWindowLongW(hwnd, GWL_EXSTYLE));
    EXPECT_EQ(style & c.style_set, c.style_set) << c.options.label;
    EXPECT_EQ(style & c.style_clear, 0u) << c.options.label;
    EXPECT_EQ(ex & c.ex_set, c.ex_set) << c.options.label;
    EXPECT_EQ(ex & c.ex_clear, 0u) << c.options.label;
  }
}

// Logical sizes and positions become physical ones at the monitor's scale; the position
// read back is the one set.
TEST_F(DesktopTest, GeometryIsInPhysicalPixelsAtTheMonitorsScale) {
  ASSERT_TRUE(build(
      {.label = "placed", .width = 300, .height = 120, .x = 100, .y = 50, .decorations = false}));
  const auto monitor = loop.on_main([&] { return desktop().primary_monitor(); });
  ASSERT_TRUE(monitor && monitor->has_value());
  const auto scale = loop.on_main([&] { return desktop().scale_factor("placed"); });
  ASSERT_TRUE(scale) << scale.error_text();
  EXPECT_EQ(*scale, (*monitor)->scale);
  const auto at = loop.on_main([&] { return desktop().outer_position("placed"); });
  ASSERT_TRUE(at) << at.error_text();
  const auto px = [&](double v) { return static_cast<std::int32_t>(std::lround(v * *scale)); };
  EXPECT_EQ(*at, (PhysicalPosition{px(100), px(50)}));
  RECT client{};
  ASSERT_TRUE(::GetClientRect(handle("placed"), &client));
  EXPECT_EQ(client.right - client.left, px(300));
  EXPECT_EQ(client.bottom - client.top, px(120));

  ASSERT_TRUE(loop.on_main([&] { return desktop().set_position("placed", {321, 234}); }));
  const auto moved = loop.on_main([&] { return desktop().outer_position("placed"); });
  ASSERT_TRUE(moved) << moved.error_text();
  EXPECT_EQ(*moved, (PhysicalPosition{321, 234}));

  // Without a position the window is centred on the monitor's work area.
  ASSERT_TRUE(build({.label = "centred", .width = 200, .height = 100, .decorations = false}));
  RECT work{}, outer{};
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  ASSERT_TRUE(::GetWindowRect(handle("centred"), &outer));
  EXPECT_NEAR((outer.left + outer.right) / 2.0, (work.left + work.right) / 2.0, 1);
  EXPECT_NEAR((outer.top + outer.bottom) / 2.0, (work.top + work.bottom) / 2.0, 1);
}

TEST_F(DesktopTest, ThePrimaryMonitorIsTheDisplays) {
  const auto monitor = loop.on_main([&] { return desktop().primary_monitor(); });
  ASSERT_TRUE(monitor) << monitor.error_text();
  ASSERT_TRUE(monitor->has_value());
  EXPECT_EQ((*monitor)->physical_width,
            static_cast<std::uint32_t>(::GetSystemMetrics(SM_CXSCREEN)));
  EXPECT_GT((*monitor)->physical_width, 0u);
  EXPECT_GT((*monitor)->scale, 0.0);
}

// A window built, shown or raised to the top without the focus leaves the foreground
// where it was: the indicator with the core's options over a window that has it.
TEST_F(DesktopTest, AWindowWithoutFocusNeverTakesTheForeground) {
  ASSERT_TRUE(build({.label = "front", .title = "front"}));
  HWND front = handle("front");
  ASSERT_TRUE(test::wait_until([&] { return ::GetForegroundWindow() == front; },
                               "the focused window in the foreground"));

  const auto monitor = loop.on_main([&] { return desktop().primary_monitor(); });
  ASSERT_TRUE(monitor && monitor->has_value());
  WindowOptions indicator = windows::indicator_window_options(**monitor);
  indicator.page.clear();  // no web views here
  ASSERT_TRUE(build(indicator));
  HWND shown = handle(indicator.label);
  ASSERT_TRUE(::IsWindowVisible(shown));
  const auto still_front = [&](const char* after) {
    // The loop has handled every message the step sent before this task runs.
    loop.on_main([] {});
    EXPECT_EQ(::GetForegroundWindow(), front) << "the foreground moved after " << after;
  };
  still_front("building the indicator");
  ASSERT_TRUE(loop.on_main([&] { return desktop().hide_window(indicator.label); }));
  ASSERT_TRUE(loop.on_main([&] { return desktop().show_window(indicator.label); }));
  ASSERT_TRUE(::IsWindowVisible(shown));
  still_front("showing the indicator again");
  ASSERT_TRUE(loop.on_main([&] { return desktop().set_position(indicator.label, {40, 30}); }));
  still_front("moving the indicator");
}

// The copy started has this copy's command line; this copy ends at once, without an
// exit request.
TEST(DesktopRestartTest, StartsTheSameProgramWithTheSameArgumentsAndEnds) {
  const std::filesystem::path folder = test::fresh_test_folder("restart ");
  const std::wstring self = own_arguments().at(0);
  std::wstring command = L"\"" + self + L"\" " + kRestartProbe + L" \"" + folder.wstring() +
                         L"\" \"two words\" na\u00efve \"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process))
      << ::GetLastError();
  ::CloseHandle(process.hThread);
  EXPECT_TRUE(
      test::wait_until([&] { return ::WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; },
                       "the first copy's end"));
  DWORD code = 99;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  EXPECT_EQ(code, 0u) << "3: no desktop; 4: the restart failed";
  ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(folder / L"second"); },
                               "the restarted copy"));
  const std::string first = read_file(folder / L"first");
  EXPECT_EQ(read_file(folder / L"second"), first);
  EXPECT_NE(first.find("\ntwo words\nna\xc3\xafve\n\n"), std::string::npos) << first;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorbel::platform::windows_desktop

int main(int argc, char** argv) {
  if (argc >= 3 && std::wstring(quorbel::platform::windows_desktop::kRestartProbe) ==
                       quorbel::platform::windows_desktop::to_wide(argv[1]))
    return quorbel::platform::windows_desktop::restart_probe();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
