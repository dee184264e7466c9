/*
 * Starts named bodies on service threads and pool tasks on a TaskPool, then checks how both are
 * stopped. A service body ends through its stop token or through a wake function given at start,
 * and stopping returns after the bodies have. A pool join has a time limit instead and may leave a
 * task running.
 */
#include "framework/service_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fake_platform/fake_platform.h"
#include "framework/package_info.h"
#include "support/channel.h"
#include "support/task_pool.h"
#include "test_env/deadline.h"
#include "test_env/latch.h"

namespace quorbel {
namespace {

using namespace std::chrono_literals;

struct ServiceThreadsTest : ::testing::Test {
  platform::FakePlatform fake;
  TaskPool pool;
  AppHandle app{fake.platform(), pool, program_package_info()};
};

TEST_F(ServiceThreadsTest, StopEndsBodiesWaitingOnTheClockAndOnAWokenChannel) {
  ServiceThreads threads;
  test::Latch sleeping(1);
  // Starts as true so that a body which never stores the sleep's result fails the check; an
  // interrupted sleep returns false.
  std::atomic<bool> slept_through{true};
  ASSERT_TRUE(threads
                  .start(app, "sleeper",
                         [&](AppHandle body_app, std::stop_token stop) {
                           sleeping.count_down();
                           slept_through = body_app.clock().sleep_for(24h, stop);
                         })
                  .ok());
  auto channel = make_channel<int>();
  std::atomic<bool> drained{false};
  ASSERT_TRUE(threads
                  .start(
                      app, "listener",
                      [channel, &drained](AppHandle, std::stop_token) {
                        while (channel->recv()) {
                        }
                        drained = true;
                      },
                      [channel] { channel->close(); })
                  .ok());
  // Makes sure that the sleeper has begun before the stop.
  sleeping.wait();

  threads.stop_and_join();  // returns only once both bodies have returned
  EXPECT_FALSE(slept_through);
  EXPECT_TRUE(drained);
  EXPECT_FALSE(threads.start(app, "late", [](AppHandle, std::stop_token) {}).ok());
  threads.stop_and_join();  // again: nothing left to do
}

TEST_F(ServiceThreadsTest, TheApplicationHasOneAndStoppingItJoinsItsBodies) {
  ServiceThreads& first = service_threads(app);
  EXPECT_EQ(&service_threads(app), &first);
  std::atomic<bool> stopped{false};
  // No latch is needed here: if the stop comes before the sleep begins, the token is already set
  // and the flag still ends up true.
  ASSERT_TRUE(first
                  .start(app, "waiter",
                         [&](AppHandle body_app, std::stop_token stop) {
                           (void)body_app.clock().sleep_for(24h, stop);
                           stopped = stop.stop_requested();
                         })
                  .ok());
  stop_service_threads(app);
  EXPECT_TRUE(stopped);
}

TEST(TaskPoolJoin, WaitsForRunningTasksAndRefusesNewOnes) {
  TaskPool pool;
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pool.spawn([&] {
      std::this_thread::sleep_for(20ms);
      ++done;
    }));
  }
  // The limit is an upper bound far above the 20 ms tasks. After the join no thread is left and
  // the pool takes no more work.
  EXPECT_TRUE(pool.join_for(test::deadline(10s)));
  EXPECT_EQ(done, 3);
  EXPECT_EQ(pool.threads(), 0u);
  EXPECT_FALSE(pool.spawn([] {}));
}

TEST(TaskPoolJoin, GivesUpOnATaskThatOutlastsTheLimit) {
  // The task outlives the failed join, so it shares ownership of both latches rather than
  // referring to locals.
  auto release = std::make_shared<test::Latch>(1);
  auto finished = std::make_shared<test::Latch>(1);
  TaskPool pool;
  ASSERT_TRUE(pool.spawn([release, finished] {
    release->wait();
    finished->count_down();
  }));
  EXPECT_FALSE(pool.join_for(50ms));
  // Released only after the join has given up; opening it earlier would let the task finish within
  // the 50 ms.
  release->count_down();
  finished->wait();  // the task still finishes on its own thread
}

}  // namespace
}  // namespace quorbel
