/*
 * Tests the fake desktop that stands in for the real event loop, windows, tray and monitor. Work
 * is posted to a queue and run in order by whichever thread calls run(), which counts as the main
 * thread. Exit requests travel through the same queue and may be refused by the handler; once one
 * is accepted, later tasks are dropped and posting fails. Window and tray actions are checked
 * through the records the fake keeps and the events they raise in the loop.
 */
#include "fake_platform/fake_desktop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "test_env/latch.h"

namespace quorbel::platform {
namespace {

// Runs the desktop's loop on a thread of its own (the "main thread") and joins it.
class RunningLoop {
 public:
  explicit RunningLoop(FakeDesktop& d, RunEventHandler h = {}) : desktop_(d) {
    thread_ = std::thread([this, h] {
      // Written before the latch opens and read after the constructor has waited on it, so
      // main_id() needs no lock.
      main_id_ = std::this_thread::get_id();
      started_.count_down();
      code_ = desktop_.run(h);
    });
    // Waits for the thread to start, not for run() to be entered; tasks posted in between are
    // queued.
    started_.wait();
  }
  // Ends the loop when a test did not call join(). Without this, destroying a joinable std::thread
  // would terminate the process. The handler in use must let the exit through, or the join never
  // returns.
  ~RunningLoop() {
    if (thread_.joinable()) {
      desktop_.request_exit(0);
      thread_.join();
    }
  }
  // The exit code is read after the join, when the loop's thread can no longer write it. Call it
  // once, after something has asked the loop to end.
  int join() {
    thread_.join();
    return code_;
  }
  std::thread::id main_id() const { return main_id_; }

 private:
  FakeDesktop& desktop_;
  test::Latch started_{1};
  std::thread::id main_id_;
  std::thread thread_;
  int code_ = -1;
};

TEST(FakeDesktopLoop, TasksRunOnTheMainThreadInPostingOrder) {
  FakeDesktop desktop;
  RunningLoop loop(desktop);
  // 4 x 200 = 800 tasks in total.
  constexpr int kPosters = 4, kEach = 200;
  std::mutex mu;
  std::vector<std::pair<int, int>> ran;
  bool all_on_main = true;
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(desktop.post([&, p, i] {
          // The tasks run one after another, but the test's thread reads the same data later, so
          // both sides take the lock.
          std::lock_guard lock(mu);
          all_on_main = all_on_main && std::this_thread::get_id() == loop.main_id();
          ran.emplace_back(p, i);
        }));
      }
    });
  }
  for (auto& t : posters) t.join();
  // An empty task used as a marker: it is queued behind all the others, so its return means they
  // have run.
  ASSERT_TRUE(desktop.post_and_wait([] {}));

  std::lock_guard lock(mu);
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(kPosters * kEach));
  EXPECT_TRUE(all_on_main);
  std::vector<int> next(kPosters, 0);
  // Posters may interleave freely, but the numbers of one poster must rise by one. The run (0,0),
  // (1,0), (0,1) passes; (0,1) before (0,0) fails.
  for (auto [p, i] : ran) ASSERT_EQ(i, next[p]++) << "poster " << p;
}

TEST(FakeDesktopLoop, ExitRequestsGoThroughTheHandler) {
  FakeDesktop desktop;
  int refusals_left = 2;
  std::vector<RunEvent::Kind> kinds;
  // Posting before run() is allowed; the tasks wait in the queue.
  ASSERT_TRUE(desktop.post([&] { desktop.request_exit(3); }));
  ASSERT_TRUE(desktop.post([&] { desktop.request_exit(4); }));
  ASSERT_TRUE(desktop.post([&] { desktop.request_exit(5); }));
  int code = desktop.run([&](RunEvent& e) {
    kinds.push_back(e.kind);
    if (e.kind == RunEvent::Kind::ExitRequested && refusals_left > 0) {
      // The first two requests are turned down, so codes 3 and 4 are recorded as prevented, and
      // the third ends the loop with 5.
      --refusals_left;
      e.prevent_exit = true;
    }
  });
  EXPECT_EQ(code, 5);
  using K = RunEvent::Kind;
  // Ready comes first and Exit last. Exit appears once, as a refused request does not raise it.
  EXPECT_EQ(kinds, (std::vector<K>{K::Ready, K::ExitRequested, K::ExitRequested, K::ExitRequested,
                                   K::Exit}));
  EXPECT_EQ(desktop.exit_requests(),
            (std::vector<FakeDesktop::ExitRecord>{{3, true}, {4, true}, {5, false}}));
}

TEST(FakeDesktopLoop, PostingAfterTheEndFails) {
  FakeDesktop desktop;
  bool dropped_ran = false;
  // Both calls are made from inside a running task, so the exit request is queued ahead of the
  // second task.
  ASSERT_TRUE(desktop.post([&] {
    desktop.request_exit(0);
    // Queued behind the exit request: never runs.
    (void)desktop.post([&] { dropped_ran = true; });
  }));
  EXPECT_EQ(desktop.run({}), 0);
  EXPECT_FALSE(dropped_ran);
  EXPECT_TRUE(desktop.loop_ended());
  auto st = desktop.post([] {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error_text(), "event loop closed");
  EXPECT_FALSE(desktop.post_and_wait([] {}));
}

TEST(FakeDesktopLoop, PostAndWaitFailsWhenTheLoopEndsFirst) {
  FakeDesktop desktop;
  RunningLoop loop(desktop);
  // Holding the main thread inside a task fixes the order: the exit request is in place before the
  // waiter can post.
  test::Latch blocked(1), go(1);
  ASSERT_TRUE(desktop.post([&] {
    blocked.count_down();
    go.wait();
  }));
  blocked.wait();
  desktop.request_exit(9);
  // Whether this post lands behind the exit request or after the loop has closed, the call must
  // return a failure and not block forever.
  std::thread waiter(
      [&] { EXPECT_FALSE(desktop.post_and_wait([] { ADD_FAILURE() << "ran after the end"; })); });
  go.count_down();
  EXPECT_EQ(loop.join(), 9);
  // The waiter uses the desktop and must finish before the locals go out of scope.
  waiter.join();
}

TEST(FakeDesktopWindows, BuildFocusCloseByLabel) {
  FakeDesktop desktop;
  WindowOptions history{"history", "/history.html", "Quorbel", 1240, 760};
  ASSERT_TRUE(desktop.build_window(history));
  EXPECT_TRUE(desktop.window_exists("history"));
  EXPECT_FALSE(desktop.window_exists("indicator"));

  // The label is the key: a second window under it is refused and the first is left alone.
  auto dup = desktop.build_window(history);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error_text(), "a window with the label `history` already exists");

  EXPECT_TRUE(desktop.focus_window("history"));
  EXPECT_FALSE(desktop.focus_window("indicator"));
  // Attempts are recorded even when the window does not exist.
  EXPECT_EQ(desktop.focus_calls(), (std::vector<std::string>{"history", "indicator"}));

  desktop.fail_window_builds("no display");
  auto failed = desktop.build_window(WindowOptions{"indicator"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error_text(), "no display");
  // Neither the duplicate nor the failed build is listed.
  EXPECT_EQ(desktop.built_windows(), std::vector<WindowOptions>{history});
  EXPECT_EQ(desktop.window("history"), history);

  ASSERT_TRUE(desktop.close_window("history"));
  EXPECT_FALSE(desktop.close_window("history"));
  EXPECT_TRUE(desktop.open_windows().empty());
}

// Both ways of closing must behave alike: closing one of two windows raises nothing, closing the
// last raises a request with code 0. The handler refuses it, so the loop lives on without windows.
TEST(FakeDesktopWindows, ClosingTheLastWindowRaisesAnExitRequest) {
  struct Case {
    const char* name;
    bool user_closes;
  };
  for (const Case c : {Case{"program closes", false}, Case{"user closes", true}}) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    ASSERT_TRUE(desktop.build_window(WindowOptions{"history"}));
    ASSERT_TRUE(desktop.build_window(WindowOptions{"indicator"}));
    auto close = [&](const std::string& label) {
      if (c.user_closes) {
        ASSERT_TRUE(desktop.user_closes_window(label));
      } else {
        // The label is captured by value because the task runs later, in run_until_idle, when the
        // argument is gone.
        ASSERT_TRUE(desktop.post([&desktop, label] { ASSERT_TRUE(desktop.close_window(label)); }));
      }
    };
    close("indicator");
    desktop.run_until_idle([](RunEvent& e) { e.prevent_exit = true; });
    EXPECT_TRUE(desktop.exit_requests().empty());
    close("history");
    desktop.run_until_idle([](RunEvent& e) { e.prevent_exit = true; });
    EXPECT_EQ(desktop.exit_requests(), (std::vector<FakeDesktop::ExitRecord>{{0, true}}));
    EXPECT_FALSE(desktop.loop_ended());
  }
}

TEST(FakeDesktopTray, UserActionsReachTheHandlersOnTheMainThread) {
  FakeDesktop desktop;
  // Without a tray, user actions fail instead of being lost silently.
  EXPECT_FALSE(desktop.choose_tray_item("quit"));
  EXPECT_FALSE(desktop.click_tray_icon({}));

  std::vector<std::string> chosen;
  std::vector<TrayIconEvent> clicks;
  bool on_main = true;
  Tray tray;
  tray.items = {{"history", "History"}, {"settings", "Settings"}, {"quit", "Quit"}};
  tray.on_menu = [&](const std::string& id) {
    on_main = on_main && desktop.on_main_thread();
    chosen.push_back(id);
  };
  tray.on_icon = [&](const TrayIconEvent& e) { clicks.push_back(e); };
  ASSERT_TRUE(desktop.set_tray(tray));
  EXPECT_EQ(desktop.tray_items(), tray.items);

  RunningLoop loop(desktop);
  ASSERT_TRUE(desktop.choose_tray_item("settings"));
  auto unknown = desktop.choose_tray_item("about");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error_text(), "no tray item about");
  TrayIconEvent right{TrayIconEvent::Kind::Click, MouseButton::Right, ButtonState::Up};
  ASSERT_TRUE(desktop.click_tray_icon(right));
  // The two actions reach the handlers through the loop, so the test waits for the queue to drain
  // before it reads what they stored.
  ASSERT_TRUE(desktop.post_and_wait([] {}));
  EXPECT_EQ(chosen, std::vector<std::string>{"settings"});
  EXPECT_EQ(clicks, std::vector<TrayIconEvent>{right});
  EXPECT_TRUE(on_main);
}

TEST(FakeDesktopMonitor, ReportsTheScriptedMonitor) {
  FakeDesktop desktop;
  EXPECT_EQ(*desktop.primary_monitor(), (Monitor{1920, 1.0}));
  desktop.set_primary_monitor(Monitor{2560, 1.5});
  EXPECT_EQ(*desktop.primary_monitor(), (Monitor{2560, 1.5}));
  desktop.set_primary_monitor(std::nullopt);
  // No monitor is a successful answer holding an empty value, distinct from the error below.
  EXPECT_EQ(*desktop.primary_monitor(), std::nullopt);
  desktop.set_monitor_error("display gone");
  EXPECT_EQ(desktop.primary_monitor().error_text(), "display gone");
}

TEST(FakeDesktopLoop, RestartEndsTheLoopWithoutAnExitRequest) {
  FakeDesktop desktop;
  bool later_ran = false;
  ASSERT_TRUE(desktop.post([&] { desktop.restart(); }));
  // Queued behind the restart, so it is dropped just as it would be after an accepted exit, though
  // no exit request is recorded.
  ASSERT_TRUE(desktop.post([&] { later_ran = true; }));
  desktop.run({});
  EXPECT_EQ(desktop.restarts(), 1);
  EXPECT_TRUE(desktop.exit_requests().empty());
  EXPECT_FALSE(later_ran);
}

}  // namespace
}  // namespace quorbel::platform
