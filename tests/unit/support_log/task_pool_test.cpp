#include "support/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>

namespace quorbel {
namespace {

TEST(TaskPool, AWaitingTaskDoesNotHoldUpTheOthers) {
  TaskPool pool;
  constexpr int kWaiting = 6;
  // Each waiting task blocks until the last task runs: with a fixed pool smaller than
  // kWaiting + 1 this would never finish.
  auto release = std::make_shared<std::latch>(1);
  auto done = std::make_shared<std::latch>(kWaiting + 1);
  for (int i = 0; i < kWaiting; ++i) {
    ASSERT_TRUE(pool.spawn([release, done] {
      release->wait();
      done->count_down();
    }));
  }
  ASSERT_TRUE(pool.spawn([release, done] {
    release->count_down();
    done->count_down();
  }));
  done->wait();
  EXPECT_GE(pool.threads(), 1u);
}

TEST(TaskPool, IdleWorkersAreReused) {
  TaskPool pool;
  for (int i = 0; i < 50; ++i) {
    auto done = std::make_shared<std::latch>(1);
    ASSERT_TRUE(pool.spawn([done] { done->count_down(); }));
    done->wait();
  }
  // One task at a time: idle workers take the next task instead of new threads.
  EXPECT_LT(pool.threads(), 10u);
}

TEST(TaskPool, ATaskOutlivingThePoolFinishes) {
  auto release = std::make_shared<std::latch>(1);
  auto finished = std::make_shared<std::latch>(1);
  {
    TaskPool pool;
    ASSERT_TRUE(pool.spawn([release, finished] {
      release->wait();
      finished->count_down();
    }));
  }
  release->count_down();
  finished->wait();
}

}  // namespace
}  // namespace quorbel
