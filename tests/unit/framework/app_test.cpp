/*
 * Builds an App with its plugins on a fake platform and runs its loop on the test's thread. The
 * build claims the single-instance slot, and run then calls setup, works through queued tasks and
 * asks the callback about exit requests. A setup error or a copy that is not primary cuts this
 * path short.
 */
#include "framework/app.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_platform/fake_platform.h"
#include "log_capture/log_capture.h"

namespace quorbel {
namespace {

using platform::RunEvent;

AppContext context() { return AppContext{program_package_info(), {"history", "indicator"}}; }

// Takes the handle over and adds the plugins in a fixed order, with single-instance first; the
// plugin order test depends on it. The builder is returned so that a test can still add setup
// before build.
AppBuilder all_plugins(AppHandle handle, SecondLaunchCallback on_second = {}) {
  AppBuilder b(std::move(handle));
  b.single_instance(std::move(on_second))
      .plugin(Plugin::Shell)
      .plugin(Plugin::Updater)
      .plugin(Plugin::Process)
      .plugin(Plugin::Autostart)
      .plugin(Plugin::Dialog);
  return b;
}

// One running copy of the program. Two copies given the same slot compete for it, as two launches
// on one machine would. The handle comes last because it is built from the platform and the pool.
class Copy {
 public:
  explicit Copy(std::shared_ptr<platform::FakeSingleInstance::Slot> slot = nullptr)
      : fake(std::move(slot)), handle(fake.platform(), pool, program_package_info()) {}
  platform::FakePlatform fake;
  TaskPool pool;
  AppHandle handle;
};

TEST(App, PluginsInTheOrderAdded) {
  Copy copy;
  auto app = all_plugins(copy.handle).build(context(), {});
  ASSERT_TRUE(app);
  std::vector<std::string_view> names;
  for (Plugin p : app->plugins()) names.push_back(plugin_name(p));
  EXPECT_EQ(names, (std::vector<std::string_view>{"single-instance", "shell", "updater", "process",
                                                  "autostart", "dialog"}));
  EXPECT_TRUE(app->primary());
  EXPECT_EQ(app->context(), context());
}

TEST(App, SetupRunsOnceOnTheMainThreadBeforeQueuedTasks) {
  Copy copy;
  std::vector<std::string> order;
  auto app =
      all_plugins(copy.handle)
          .setup([&](AppHandle& h) {
            // The "history" window must not exist yet when setup runs; if it did, the recorded
            // text would differ from the expected "setup".
            order.push_back(h.desktop().window_exists("history") ? "setup with window" : "setup");
            return Status{};
          })
          .build(context(), {});
  ASSERT_TRUE(app);
  // Posted before run, yet expected after setup, which shows that run calls setup ahead of the
  // waiting queue.
  ASSERT_TRUE(copy.handle.post([&] { order.push_back("task"); }));
  copy.handle.request_exit(0);
  std::thread::id loop_thread;
  EXPECT_EQ(
      app->run([&](const AppHandle&, RunEvent&) { loop_thread = std::this_thread::get_id(); }), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "task"}));
  EXPECT_EQ(loop_thread, std::this_thread::get_id());
}

TEST(App, ASetupErrorEndsTheProgramWhateverTheCallbackSays) {
  Copy copy;
  test::LogCapture cap;
  auto app = all_plugins(copy.handle)
                 .setup([](AppHandle&) -> Status { return error("no data folder"); })
                 .build(context(), {});
  ASSERT_TRUE(app);
  // The callback refuses whatever exit it is asked about, and run must still return 1: a failed
  // setup is not open to refusal.
  int code = app->run([](const AppHandle&, RunEvent& e) { e.prevent_exit = true; });
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(cap.contains("ERROR merlisk: setup failed e=\"no data folder\""));
}

TEST(App, TheCallbackDecidesEachExitRequest) {
  Copy copy;
  auto app = all_plugins(copy.handle).build(context(), {});
  ASSERT_TRUE(app);
  bool quit = false;
  bool ran_after_refusal = false;
  // The queue holds a request, a task, and a task that sets quit and asks again. With quit still
  // false the first request is refused, so the loop goes on to both tasks; the second request then
  // passes. The desktop records them as {0, true} and {0, false}, the flag telling whether the
  // exit was prevented.
  copy.handle.request_exit(0);  // a page asking to exit: refused
  ASSERT_TRUE(copy.handle.post([&] { ran_after_refusal = true; }));
  ASSERT_TRUE(copy.handle.post([&] {
    quit = true;
    copy.handle.request_exit(0);
  }));
  int code = app->run([&](const AppHandle&, RunEvent& e) {
    if (e.kind == RunEvent::Kind::ExitRequested && !quit) e.prevent_exit = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(ran_after_refusal);
  EXPECT_EQ(copy.fake.desktop.exit_requests(),
            (std::vector<platform::FakeDesktop::ExitRecord>{{0, true}, {0, false}}));
}

// The build order decides who is primary: the first copy takes the shared slot, so the second
// finds it held. The second still builds without error, but its run returns 0 at once and skips
// setup.
TEST(App, ASecondCopyHandsOverAndEnds) {
  auto slot = platform::FakeSingleInstance::make_slot();
  Copy first(slot), second(slot);
  std::vector<platform::Launch> launches;
  auto a = all_plugins(first.handle, [&](const AppHandle&, const platform::Launch& l) {
             launches.push_back(l);
           }).build(context(), {{"quorbel"}, "/one"});
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->primary());

  bool second_setup = false;
  auto b = all_plugins(second.handle)
               .setup([&](AppHandle&) {
                 second_setup = true;
                 return Status{};
               })
               .build(context(), {{"quorbel", "--again"}, "/two"});
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->primary());
  EXPECT_EQ(b->run({}), 0);
  EXPECT_FALSE(second_setup);

  first.handle.request_exit(0);
  // The first copy's loop has to run before the launches are compared. The callback then holds the
  // second copy's arguments and folder, not its own.
  a->run({});
  EXPECT_EQ(launches, (std::vector<platform::Launch>{{{"quorbel", "--again"}, "/two"}}));
}

// A claim that fails is a build error with the cause after a prefix, unlike a slot held by another
// copy, which gives an app that is not primary.
TEST(App, AFailedClaimFailsTheBuild) {
  Copy copy;
  copy.fake.single_instance.fail_claims("socket in use");
  auto app = all_plugins(copy.handle).build(context(), {});
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error_text(), "single instance: socket in use");
}

}  // namespace
}  // namespace quorbel
