/*
 * Checks that an AppHandle passes work and state to the right place: shared objects by type,
 * events and posted tasks to the desktop, spawned tasks to the pool. Copies of a handle share its
 * state. Posted tasks wait in a queue until the fake desktop's loop runs, while spawned ones need
 * no loop.
 */
#include "framework/app_handle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "fake_platform/fake_platform.h"
#include "test_env/latch.h"
#include "test_env/wait_until.h"

namespace quorbel {
namespace {

struct Counter {
  int n = 0;
};
struct Other {};

// The handle is built from the platform and the pool, so both are declared before it and outlive
// it.
class Handle : public ::testing::Test {
 protected:
  platform::FakePlatform fake;
  TaskPool pool;
  AppHandle app{fake.platform(), pool, program_package_info()};
};

TEST_F(Handle, ManagedStateByType) {
  EXPECT_EQ(app.try_state<Counter>(), nullptr);  // absent: null, no abort
  auto counter = std::make_shared<Counter>();
  EXPECT_TRUE(app.manage(counter));
  EXPECT_EQ(app.try_state<Counter>(), counter);
  EXPECT_EQ(app.try_state<Other>(), nullptr);

  // The first registration stays; copies of the handle see the same state.
  EXPECT_FALSE(app.manage(std::make_shared<Counter>()));
  AppHandle copy = app;
  EXPECT_EQ(copy.try_state<Counter>(), counter);
}

TEST_F(Handle, EmitReachesEveryPageAndPostRunsOnTheMainThread) {
  // The payload is JSON text, hence the quotes inside the string.
  ASSERT_TRUE(app.emit("nav-to", "\"settings\""));
  EXPECT_EQ(fake.desktop.broadcasts(),
            (std::vector<platform::FakeDesktop::Broadcast>{{"nav-to", "\"settings\""}}));

  std::vector<int> order;
  // The tasks and then the exit request are queued before the loop starts, so run works through
  // them in that order and returns the exit code. Capturing i by value gives each task its own
  // number.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(app.post([&, i] { order.push_back(i); }));
  app.request_exit(0);
  EXPECT_EQ(fake.desktop.run({}), 0);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

  auto late = app.post([] {});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error_text(), "event loop closed");
}

TEST_F(Handle, SpawnedTasksDoNotWaitForEachOther) {
  // The tasks hold the latches by shared pointer because they can still be running when this
  // function's locals are gone. The first task blocks until the second releases it, so a pool
  // running one task at a time would stall here.
  auto release = std::make_shared<test::Latch>(1);
  auto done = std::make_shared<test::Latch>(2);
  app.spawn([release, done] {
    release->wait();  // a sign-in waiting for the browser
    done->count_down();
  });
  app.spawn([release, done] {
    release->count_down();
    done->count_down();
  });
  const bool both =
      test::wait_until([&] { return done->try_wait(); }, "the second task while the first waits");
  if (!both) release->count_down();  // the second never ran: free the first
  EXPECT_TRUE(both);
}

TEST_F(Handle, RestartGoesToTheDesktop) {
  ASSERT_TRUE(app.post([&] { app.restart(); }));
  fake.desktop.run({});
  EXPECT_EQ(fake.desktop.restarts(), 1);
}

TEST_F(Handle, PackageInfoAndFacilities) {
  EXPECT_EQ(app.package_info(), (PackageInfo{"com.merlisk.app", "Quorbel", "0.1.93"}));
  // Comparing addresses shows that the handle gives out the platform's own objects and not copies.
  EXPECT_EQ(&app.autostart(), &fake.autostart);
  EXPECT_EQ(&app.desktop(), &fake.desktop);
  EXPECT_EQ(&app.clock(), &fake.clock);
  fake.fail_hotkeys("none here");
  EXPECT_EQ(app.create_hotkeys().error_text(), "none here");
}

}  // namespace
}  // namespace quorbel
