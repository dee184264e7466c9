// The window operations, the tray handlers and the second launch on the fake desktop.
#include "windows/windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/setup.h"
#include "commands/dictation_deps.h"
#include "framework/app.h"
#include "framework/app_context.h"
#include "hotkey/hotkey.h"
#include "log_capture/log_capture.h"
#include "orchestrator/orchestrator_handle.h"
#include "program_on_fakes/shell_fixture.h"

namespace quorbel::shell_testing {
namespace {

using Broadcast = platform::FakeDesktop::Broadcast;
using platform::ButtonState;
using platform::Monitor;
using platform::MouseButton;
using platform::TrayIconEvent;
using platform::WindowOptions;

// Drives the window requests, the tray handlers and the quit path on a fake desktop whose event
// loop moves only when a test pumps it. A request queues its window work and returns; its effects
// are checked after the pump, and what is checked before it shows what happens at once. Each Copy
// is a program with a fake desktop of its own, so cases that would disturb each other build a
// fresh one. Broadcasts are compared by name and JSON payload, which is why the quotes belong to
// the text of this constant.
const Broadcast kNavToSettings{"nav-to", "\"settings\""};

// The reference points into copy, so copy has to be declared first.
class WindowRequests : public ShellTest {
 protected:
  Copy copy;
  platform::FakeDesktop& desktop = copy.fake.desktop;
};

TEST_F(WindowRequests, IndicatorSitsAtTheTopCentreOfThePrimaryMonitorOfEachShow) {
  struct Case {
    Monitor monitor;
    double x;
  };
  // x is in logical pixels: physical width divided by scale, less the 230 of the window, halved.
  // For 1920 at 1.5 that is (1280 - 230) / 2 = 525, and for 1366 at 1.25 it is (1092.8 - 230) / 2
  // = 431.4.
  const Case cases[] = {
      {{1920, 1.0}, 845},
      {{1920, 1.5}, 525},
      {{3840, 2.0}, 845},
      {{1366, 1.25}, 431.4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.monitor.physical_width << " px at " << c.monitor.scale);
    desktop.set_primary_monitor(c.monitor);
    ASSERT_TRUE(windows::show_indicator(copy.app).ok());
    copy.pump();
    ASSERT_TRUE(desktop.window_visible("indicator"));
    // Placed anew at every show, in physical pixels of the monitor of now.
    const platform::PhysicalPosition want{
        static_cast<std::int32_t>(std::lround(c.x * c.monitor.scale)),
        static_cast<std::int32_t>(std::lround(24 * c.monitor.scale))};
    // Logical values are scaled and rounded to whole pixels: in the last case 431.4 * 1.25 =
    // 539.25 gives 539, and 24 * 1.25 gives 30.
    EXPECT_EQ(desktop.positions().at("indicator"), want);
    windows::hide_indicator(copy.app);
    copy.pump();
  }

  // Built once, hidden, with the first show's monitor.
  WindowOptions expected;
  expected.label = "indicator";
  expected.page = "/indicator.html";
  expected.title = "Quorbel";
  expected.width = 230;
  expected.height = 40;
  // Position of the first case, 1920 px at scale 1. The later monitors move the window but do not
  // change the options it was built with.
  expected.x = 845;
  expected.y = 24;
  expected.resizable = false;
  expected.transparent = true;
  expected.decorations = false;
  expected.always_on_top = true;
  expected.skip_taskbar = true;
  expected.focus = false;
  expected.visible = false;
  expected.overlay = true;
  // Comparing the whole list also proves that four shows led to a single build.
  EXPECT_EQ(desktop.built_windows(), std::vector<WindowOptions>{expected});
}

TEST_F(WindowRequests, IndicatorIsBuiltOnceShownPerRecordingAndHiddenOnlyWhenShown) {
  test::LogCapture logs;
  // Preparing builds the window without showing it, so the log line for an opened indicator must
  // not appear yet.
  ASSERT_TRUE(windows::prepare_indicator(copy.app).ok());
  copy.pump();
  EXPECT_EQ(labels_of(desktop.built_windows()), std::vector<std::string>{"indicator"});
  EXPECT_FALSE(desktop.window_visible("indicator"));
  EXPECT_FALSE(logs.contains("indicator window opened"));

  for (int recording = 1; recording <= 2; ++recording) {
    SCOPED_TRACE(recording);
    // A capture of its own for each recording, so the lines of the first cannot satisfy the checks
    // of the second.
    test::LogCapture each;
    ASSERT_TRUE(windows::show_indicator(copy.app).ok());
    // Both requests are queued before the pump: the first shows the window, the second finds it
    // shown and only logs at debug level.
    ASSERT_TRUE(windows::show_indicator(copy.app).ok());
    copy.pump();
    EXPECT_TRUE(desktop.window_visible("indicator"));
    EXPECT_TRUE(each.contains("INFO merlisk::ipc: indicator window opened"));
    EXPECT_TRUE(each.contains("DEBUG merlisk::ipc: indicator window already open"));

    windows::hide_indicator(copy.app);
    windows::hide_indicator(copy.app);
    copy.pump();
    EXPECT_FALSE(desktop.window_visible("indicator"));
    // The second hide found nothing shown: no second log line.
    int closed_lines = 0;
    for (const auto& line : each.lines())
      closed_lines += line == "INFO merlisk::ipc: indicator window closed";
    EXPECT_EQ(closed_lines, 1);
  }
  // Never built again, never closed.
  EXPECT_EQ(labels_of(desktop.built_windows()), std::vector<std::string>{"indicator"});
  // Hiding must not go through a close, as the next recording reuses the same window.
  EXPECT_TRUE(desktop.close_calls().empty());
}

TEST_F(WindowRequests, IndicatorFailuresAreLoggedAndTheNextRequestTriesAgain) {
  struct Case {
    const char* name;
    std::function<void(platform::FakeDesktop&)> break_it;
    std::string line;
  };
  // The first two cases reach the same log line by different ways, a query that fails and a query
  // that finds no monitor.
  const std::vector<Case> cases = {
      {"monitor query fails",
       [](platform::FakeDesktop& d) { d.set_monitor_error("display server gone"); },
       "ERROR merlisk::ipc: no primary monitor"},
      {"no primary monitor", [](platform::FakeDesktop& d) { d.set_primary_monitor(std::nullopt); },
       "ERROR merlisk::ipc: no primary monitor"},
      {"build fails", [](platform::FakeDesktop& d) { d.fail_window_builds("out of handles"); },
       "ERROR merlisk::ipc: failed to build indicator window e=\"out of handles\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy has no indicator yet, which the build case needs: an existing window would not
    // be built again.
    Copy fresh;
    auto& d = fresh.fake.desktop;
    test::LogCapture logs;
    c.break_it(d);
    // The request itself succeeds because only the queuing is reported here; the failure comes
    // later, in the window task, and shows up in the log.
    ASSERT_TRUE(windows::show_indicator(fresh.app).ok());
    fresh.pump();
    EXPECT_FALSE(d.window_visible("indicator"));
    EXPECT_TRUE(logs.contains(c.line));
    EXPECT_FALSE(logs.contains("indicator window opened"));

    // Lifts all three faults whichever one the case set, so the second request meets a working
    // desktop.
    d.set_monitor_error(std::nullopt);
    d.set_primary_monitor(Monitor{1920, 1.0});
    d.fail_window_builds(std::nullopt);
    ASSERT_TRUE(windows::show_indicator(fresh.app).ok());
    fresh.pump();
    EXPECT_TRUE(d.window_visible("indicator"));
  }
}

TEST_F(WindowRequests, OpeningTheMainWindowAgainOnlyFocusesIt) {
  test::LogCapture logs;
  ASSERT_TRUE(windows::open_history_window(copy.app).ok());
  // Queued behind the first request, so by the time it runs the window exists and gets the focus.
  ASSERT_TRUE(windows::open_history_window(copy.app).ok());
  copy.pump();
  EXPECT_EQ(labels_of(desktop.built_windows()), std::vector<std::string>{"history"});
  EXPECT_EQ(desktop.focus_calls(), std::vector<std::string>{"history"});
  EXPECT_TRUE(logs.contains("INFO merlisk::ipc: opened window: history"));
  EXPECT_TRUE(logs.contains("DEBUG merlisk::ipc: focused existing window: history"));

  // Closed by the user, it comes back at its full size.
  ASSERT_TRUE(desktop.user_closes_window("history").ok());
  copy.pump();
  ASSERT_TRUE(windows::open_history_window(copy.app).ok());
  copy.pump();
  // The list keeps the closed window's entry, so the rebuilt one is at index 1.
  ASSERT_EQ(desktop.built_windows().size(), 2u);
  EXPECT_EQ(desktop.built_windows()[1].width, 1240);
  EXPECT_EQ(desktop.built_windows()[1].height, 760);
}

TEST_F(WindowRequests, SettingsViewLandsOnSettingsWhetherOrNotTheMainWindowWasOpen) {
  struct Case {
    const char* name;
    // Decides whether the window task finds a page to talk to or has to build one, and so whether
    // a second event follows.
    bool window_open;
    std::vector<Broadcast> after_task;
  };
  const Case cases[] = {
      {"main window open", true, {kNavToSettings}},
      // Sent at once, the event reaches no page of the new window; it is sent again right
      // after the build, and the page host holds it until the new page is ready.
      {"main window closed", false, {kNavToSettings, kNavToSettings}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Copy fresh;
    auto& d = fresh.fake.desktop;
    if (c.window_open) {
      ASSERT_TRUE(windows::open_history_window(fresh.app).ok());
      fresh.pump();
    }
    ASSERT_TRUE(windows::open_settings_view(fresh.app).ok());
    // The event goes out before the window task has run.
    EXPECT_EQ(d.broadcasts().size(), 1u);
    // Before the pump the window state is still that of the set-up: empty exactly when the case
    // opened no window.
    EXPECT_EQ(d.open_windows().empty(), !c.window_open);
    fresh.pump();
    EXPECT_EQ(d.open_windows(), std::vector<std::string>{"history"});
    EXPECT_EQ(d.broadcasts(), c.after_task);
  }
}

TEST_F(WindowRequests, SettingsViewOfAWindowClosedBeforeItsPageLoadedSendsNothingMore) {
  ASSERT_TRUE(windows::open_settings_view(copy.app).ok());
  copy.pump();
  // Closed while the event for its page may still be held. The main window opened afterwards by an
  // ordinary request must not inherit the jump to settings.
  ASSERT_TRUE(desktop.user_closes_window("history").ok());
  copy.pump();
  ASSERT_TRUE(windows::open_history_window(copy.app).ok());
  copy.pump();
  // Both entries come from the one settings request; the reopened window adds none.
  EXPECT_EQ(desktop.broadcasts(), (std::vector<Broadcast>{kNavToSettings, kNavToSettings}));
}

TEST_F(WindowRequests, RequestsAfterTheLoopEndedReportTheDesktopsError) {
  desktop.request_exit(0);
  // Nothing here handles the exit request, so it stands, and later attempts to queue work fail.
  desktop.run_until_idle();  // no one prevents it: the loop ends
  ASSERT_TRUE(desktop.loop_ended());

  struct Case {
    const char* name;
    std::function<Status()> request;
  };
  const std::vector<Case> cases = {
      {"open_history_window", [&] { return windows::open_history_window(copy.app); }},
      {"open_settings_view", [&] { return windows::open_settings_view(copy.app); }},
      {"show_indicator", [&] { return windows::show_indicator(copy.app); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With the loop gone the error comes back directly from the request, so no pump is needed to
    // see it.
    Status st = c.request();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error_text(), "event loop closed");
  }
  // Hiding has no status to return, so this checks just that the call copes with an ended loop.
  windows::hide_indicator(copy.app);
  // The settings request must not send its immediate event either when its window task cannot be
  // queued.
  EXPECT_TRUE(desktop.broadcasts().empty());
}

TEST_F(WindowRequests, HotkeysAreBoundAgainOnlyOnceTheOrchestratorHandleIsRegistered) {
  {
    test::LogCapture logs;
    // No set-up has run, so no orchestrator handle is registered and the task has to return
    // without trying to bind.
    ASSERT_TRUE(copy.app.post([&] { commands::rebind_hotkeys_task(copy.app, "F1", "F2"); }).ok());
    copy.pump();
    EXPECT_FALSE(logs.contains("rebind"));
  }

  // The marker folder makes the set-up below a later start instead of a first run.
  fs::create_directories(marker());
  ASSERT_TRUE(app::setup_app(copy.app).ok());
  // The first text is a valid hotkey, the second is not, so one call covers both the wish that is
  // honoured and the one that falls back.
  ASSERT_TRUE(
      copy.app.post([&] { commands::rebind_hotkeys_task(copy.app, "Ctrl+KeyA", "not a hotkey"); })
          .ok());
  copy.pump();

  const auto ptt = hotkey::parse_hotkey("Ctrl+KeyA");
  ASSERT_TRUE(ptt.has_value());
  const auto& toggle = hotkey::kToggleFallback;
  auto handle = copy.app.try_state<orchestrator::OrchestratorHandle>();
  ASSERT_NE(handle, nullptr);
  // The ids have to follow the new binding as well, or they would name other hotkeys than the ones
  // registered below.
  EXPECT_EQ(handle->hotkey_ids->push_to_talk(), ptt->id());
  EXPECT_EQ(handle->hotkey_ids->toggle(), toggle.id());
  using Registered = std::map<std::uint32_t, platform::HotkeyCombo>;
  // The whole map is compared, so a combination left over from the set-up would fail the test too.
  EXPECT_EQ(copy.fake.created_hotkeys()->registered(),
            (Registered{{ptt->id(), ptt->combo()}, {toggle.id(), toggle.combo()}}));
}

// These tests start from a program that has been set up, with the hidden indicator as its only
// window.
class TrayHandlers : public ShellTest {
 protected:
  void SetUp() override {
    // A later start: the tray exists, no window is shown, the indicator waits hidden.
    fs::create_directories(marker());
    ASSERT_TRUE(app::setup_app(copy.app).ok());
    copy.pump();
    ASSERT_EQ(copy.fake.desktop.open_windows(), std::vector<std::string>{"indicator"});
    ASSERT_FALSE(copy.fake.desktop.window_visible("indicator"));
  }
  Copy copy;
  platform::FakeDesktop& desktop = copy.fake.desktop;
};

TEST_F(TrayHandlers, OnlyTheLeftButtonsReleaseOpensTheMainWindow) {
  using Kind = TrayIconEvent::Kind;
  struct Case {
    TrayIconEvent event;
    bool opens;
  };
  // The row that opens is varied in one respect at a time: press instead of release, another
  // button, another kind of event.
  const Case cases[] = {
      {{Kind::Click, MouseButton::Left, ButtonState::Up}, true},
      {{Kind::Click, MouseButton::Left, ButtonState::Down}, false},
      {{Kind::Click, MouseButton::Right, ButtonState::Up}, false},
      {{Kind::Click, MouseButton::Right, ButtonState::Down}, false},
      {{Kind::Click, MouseButton::Middle, ButtonState::Up}, false},
      {{Kind::DoubleClick, MouseButton::Left, ButtonState::Up}, false},
      {{Kind::Enter, MouseButton::Left, ButtonState::Up}, false},
      {{Kind::Move, MouseButton::Left, ButtonState::Up}, false},
      {{Kind::Leave, MouseButton::Left, ButtonState::Up}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << int(c.event.kind) << " button "
                                      << int(c.event.button) << " state " << int(c.event.state));
    ASSERT_TRUE(desktop.click_tray_icon(c.event).ok());
    copy.pump();
    EXPECT_EQ(desktop.window_exists("history"), c.opens);
    // Closes the window again so that the next case starts without it; otherwise a stale window
    // would pass for one that was just opened.
    if (desktop.window_exists("history")) {
      ASSERT_TRUE(desktop.user_closes_window("history").ok());
      copy.pump();
    }
  }
}

TEST_F(TrayHandlers, MenuItemsOpenTheirView) {
  struct Case {
    const char* item;
    bool opens;
    std::vector<Broadcast> broadcasts;
  };
  const Case cases[] = {
      {"history", true, {}},
      // Once at once, once for the new page (held for it until it is ready).
      {"settings", true, {kNavToSettings, kNavToSettings}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    // Broadcasts pile up on a desktop, so each item is tried on a copy whose list is still empty.
    Copy fresh;
    fs::create_directories(marker());
    ASSERT_TRUE(app::setup_app(fresh.app).ok());
    auto& d = fresh.fake.desktop;
    // Chosen before the first pump, so the item's work is queued while the set-up's own window
    // task may still be waiting.
    ASSERT_TRUE(d.choose_tray_item(c.item).ok());
    fresh.pump();
    EXPECT_EQ(d.window_exists("history"), c.opens);
    EXPECT_EQ(d.broadcasts(), c.broadcasts);
    EXPECT_FALSE(d.loop_ended());
  }

  // Ids the menu does not hold do nothing.
  windows::on_tray_menu_event(copy.app, "History");
  windows::on_tray_menu_event(copy.app, "");
  copy.pump();
  // The indicator comes from the fixture's set-up, so the unknown ids have built nothing.
  EXPECT_EQ(labels_of(desktop.built_windows()), std::vector<std::string>{"indicator"});
  EXPECT_TRUE(desktop.exit_requests().empty());
}

TEST_F(TrayHandlers, ClosingTheLastWindowKeepsTheProgramRunning) {
  ASSERT_TRUE(desktop.choose_tray_item("history").ok());
  copy.pump();
  ASSERT_TRUE(desktop.user_closes_window("history").ok());
  copy.pump();
  EXPECT_FALSE(desktop.loop_ended());
  // The hidden indicator stays, so no exit request need come; one that comes is refused.
  for (const auto& exit : desktop.exit_requests()) EXPECT_TRUE(exit.prevented);
  // Without the indicator as well, the last window's exit request is refused.
  ASSERT_TRUE(desktop.close_window("indicator").ok());
  copy.pump();
  EXPECT_FALSE(desktop.loop_ended());
  ASSERT_FALSE(desktop.exit_requests().empty());
  // Only the latest request is looked at, as it is the one raised by the loss of the last window.
  EXPECT_TRUE(desktop.exit_requests().back().prevented);
  // Refusing an exit must not look like a wish to quit: the flag stays unset until Quit itself is
  // chosen.
  EXPECT_FALSE(quit_requested());
}

// The quit flag is process-wide and never reset, so Quit is tried in a child process.
// Exit statuses other than 0 say which expectation failed there.
int quit_status(const fs::path& marker, bool first_run, bool close_first) {
  Copy copy;
  // Without the marker the set-up takes this for a first run and opens the main window.
  if (!first_run) fs::create_directories(marker);
  AppBuilder builder(copy.app);
  builder.single_instance(windows::on_second_instance).setup([](AppHandle& app) {
    return app::setup_app(app);
  });
  auto app = builder.build(AppContext{program_package_info(), {"history", "indicator"}},
                           platform::Launch{});
  // Status 10: the program could not be built or was not the primary instance.
  if (!app || !app->primary()) std::exit(10);
  auto& desktop = copy.fake.desktop;
  // Queued before the loop runs, this task comes before the set-up step's window task;
  // the one it queues comes after it.
  (void)desktop.post([&desktop, first_run, close_first] {
    (void)desktop.post([&desktop, first_run, close_first] {
      // Status 11: the main window must exist on a first run and must be missing on a later one.
      if (desktop.window_exists("history") != first_run) std::exit(11);
      // Closing makes sense only on a first run, the case in which the main window is open;
      // otherwise Quit is chosen straight away.
      if (close_first && first_run) {
        (void)desktop.user_closes_window("history");
        // Quit is chosen only after the exit request of the closed window was answered.
        (void)desktop.post([&desktop] { (void)desktop.choose_tray_item("quit"); });
      } else {
        (void)desktop.choose_tray_item("quit");
      }
    });
  });
  int code = app->run(
      [](const AppHandle&, platform::RunEvent& e) { shell_testing::program_run_event(e); });
  // Status 12: the loop ended, but not because Quit was chosen.
  if (!quit_requested()) std::exit(12);
  if (close_first && first_run) {
    // Closing the window may have raised a request (refused); Quit's is the last and stands.
    auto exits = desktop.exit_requests();
    // Status 13: after a closed window the final exit request must be there and must not have been
    // refused.
    if (exits.empty() || exits.back().prevented) std::exit(13);
    // Looks at every request but the last. With two of them, index 0 must have been refused and
    // index 1 is the one from Quit.
    for (std::size_t i = 0; i + 1 < exits.size(); ++i) {
      if (!exits[i].prevented) std::exit(13);
    }
  }
  return code;
}

// Leaves by std::exit, which skips the destructors of what is on the stack, so both
// copies end before it.
void run_until_quit(Copy& fixture_copy, const fs::path& marker, bool first_run, bool close_first) {
  // The fixture's copy has to end before quit_status builds its own, so that only one program is
  // alive in the child.
  fixture_copy.end();
  // Hands the result on as the child's exit status, so a nonzero code from the loop fails the test
  // just as the numbered checks do.
  std::exit(quit_status(marker, first_run, close_first));
}

TEST_F(TrayHandlers, QuitEndsTheProgramWithStatusZero) {
  // In this style the child starts the test binary anew and runs this test from its set-up, so
  // each case begins with the quit flag unset and without threads inherited from the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    bool first_run;
    bool close_first;
  };
  const Case cases[] = {
      {"with the main window open", true, false},
      {"after the last window was closed", true, true},
      {"before any window opened", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's set-up created the marker, so it is cleared here; otherwise the first-run
    // cases would start as later ones.
    fs::remove_all(data_dir());
    // The empty pattern accepts whatever the child writes to standard error; only its exit status
    // decides.
    EXPECT_EXIT(run_until_quit(copy, marker(), c.first_run, c.close_first),
                ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace quorbel::shell_testing
