// The tray item on the session's StatusNotifier watcher when GLib's worker threads are too
// busy to hand the indicator library its bus before it finds the host: the library then
// never registers the item, GLib's critical about it goes to the program's log instead of
// the output (which the test session checks), and the tray offers a new item.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "desktop_session/test_session.h"
#include "desktop_test_support.h"
#include "log_capture/log_capture.h"
#include "platform/linux/appindicator_tray.h"
#include "test_env/wait_until.h"

namespace quorbel::platform::linux_desktop {
namespace {

using quorbel::testing::output_of;

// Holds every GLib worker thread it is given until opened.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Gives GLib's pool of worker threads (GTask's) more tasks waiting on `gate` than its ten
// threads. The pool then adds a thread every tenth of a second or so, and the indicator
// library's bus reaches it only after the pool has grown past them.
void occupy_glib_workers(const std::shared_ptr<Gate>& gate) {
  for (int i = 0; i < 40; ++i) {
    GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
    g_task_set_task_data(task, new std::shared_ptr<Gate>(gate),
                         [](gpointer p) { delete static_cast<std::shared_ptr<Gate>*>(p); });
    g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
      (*static_cast<std::shared_ptr<Gate>*>(data))->wait();
      g_task_return_boolean(t, TRUE);
    });
    g_object_unref(task);
  }
}

// Runs the main loop until `done`, within the tests' deadline.
template <class F>
::testing::AssertionResult spin_until(F done, std::string_view what) {
  return test::wait_until(
      [&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return done();
      },
      what);
}

// A watcher command, while this process's main loop answers the watcher's calls.
std::string watcher_says(const std::string& command) {
  const std::string dir = std::getenv("QUORBEL_SESSION_DIR");
  auto out = std::async(std::launch::async, [&] {
    return output_of(std::string(QUORBEL_SOURCE_DIR) +
                     "/tests/support/desktop_session/status_notifier_watcher --state " + dir +
                     "/tray " + command);
  });
  EXPECT_TRUE(
      spin_until([&] { return out.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                 "the watcher's " + command));
  return out.get();
}

std::unique_ptr<GtkTray> tray_of_three(std::string& chosen) {
  Tray tray;
  tray.items = {
      {"history", "History", true}, {"settings", "Settings", true}, {"quit", "Quit", true}};
  tray.on_menu = [&chosen](const std::string& id) { chosen = id; };
  auto made = GtkTray::create(std::move(tray));
  EXPECT_TRUE(made) << made.error_text();
  return made ? std::move(*made) : nullptr;
}

// The session's watcher runs before the test starts.
TEST(TrayTest, AnItemTheHostNeverTookIsOfferedAgain) {
  if (!test::in_test_session()) GTEST_SKIP() << test::kOutsideSessionSkip;
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "the test session's display could not be opened";
  const std::filesystem::path items =
      std::filesystem::path(std::getenv("QUORBEL_SESSION_DIR")) / "tray/items";

  // The order is the worker threads', not the test's: where the library got its bus in time
  // after all, its item registered as usual, and the case is tried again.
  std::string chosen;
  std::unique_ptr<GtkTray> tray;
  test::LogCapture logs;
  const auto race_met = [&] {
    return logs.contains("the indicator library found the status notifier host before its bus");
  };
  for (int attempt = 0; attempt < 5 && !race_met(); ++attempt) {
    tray.reset();
    std::filesystem::remove(items);
    auto gate = std::make_shared<Gate>();
    occupy_glib_workers(gate);
    tray = tray_of_three(chosen);
    ASSERT_TRUE(tray);
    const bool settled =
        spin_until([&] { return race_met() || std::filesystem::exists(items); },
                   "the tray item registered, or the library's link to the host failed");
    gate->open();
    ASSERT_TRUE(settled);
  }
  ASSERT_TRUE(race_met()) << "the library found its bus in time in every attempt";

  EXPECT_TRUE(spin_until([&] { return std::filesystem::exists(items); },
                         "a tray item registered with the watcher"))
      << ::testing::PrintToString(logs.lines());
  EXPECT_TRUE(logs.contains("offering it again"));
  EXPECT_TRUE(spin_until(
      [&] { return logs.contains("tray item registered with the status notifier host"); },
      "the registration logged"));
  EXPECT_EQ(watcher_says("menu"), "History\nSettings\nQuit\n");
  watcher_says("click Settings");
  EXPECT_TRUE(spin_until([&] { return chosen == "settings"; }, "Settings chosen from the tray"));
  tray.reset();
}

}  // namespace
}  // namespace quorbel::platform::linux_desktop
