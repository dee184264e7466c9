#include "support/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "test_env/latch.h"
#include "test_env/wait_until.h"

namespace quorbel {
namespace {

TEST(TaskPool, AWaitingTaskDoesNotHoldUpTheOthers) {
  TaskPool pool;
  constexpr int kWaiting = 6;
  // Each waiting task blocks until the last task runs: with a fixed pool smaller than
  // kWaiting + 1 this would never finish.
  auto release = std::make_shared<test::Latch>(1);
  auto done = std::make_shared<test::Latch>(kWaiting + 1);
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

// Tasks that all wait: the pool starts no more than its bound of workers, and the rest
// wait in the queue, each running once a worker frees up.
TEST(TaskPool, ThreadsStopAtTheBoundAndFurtherTasksQueue) {
  for (const std::size_t bound : {std::size_t{3}, kMaxTaskThreads}) {
    SCOPED_TRACE(bound);
    std::optional<TaskPool> pool;
    if (bound == kMaxTaskThreads) {
      pool.emplace();  // the program's pool
    } else {
      pool.emplace(std::chrono::seconds(30), bound);
    }
    const std::size_t tasks = bound + 8;
    auto release = std::make_shared<test::Latch>(1);
    auto running = std::make_shared<test::Latch>(static_cast<std::ptrdiff_t>(bound));
    auto done = std::make_shared<test::Latch>(static_cast<std::ptrdiff_t>(tasks));
    auto started = std::make_shared<std::atomic<std::size_t>>(0);
    for (std::size_t i = 0; i < tasks; ++i) {
      ASSERT_TRUE(pool->spawn([=] {
        if (started->fetch_add(1) < bound) running->count_down();
        release->wait();
        done->count_down();
      }));
    }
    running->wait();  // every worker the pool may have is busy
    EXPECT_EQ(pool->threads(), bound);
    EXPECT_EQ(started->load(), bound);  // the others are queued behind them
    release->count_down();
    done->wait();
    EXPECT_EQ(started->load(), tasks);
    EXPECT_LE(pool->threads(), bound);
  }
  EXPECT_EQ(kMaxTaskThreads, 32u);
}

TEST(TaskPool, IdleWorkersAreReused) {
  TaskPool pool;
  for (int i = 0; i < 50; ++i) {
    auto done = std::make_shared<test::Latch>(1);
    ASSERT_TRUE(pool.spawn([done] { done->count_down(); }));
    done->wait();
    // The worker is back waiting before the next task comes, however slow the machine.
    ASSERT_TRUE(test::wait_until([&] { return pool.idle_threads() == pool.threads(); },
                                 "the worker to wait for a task again"));
  }
  // One task at a time: the idle worker takes each next task instead of a new thread.
  EXPECT_EQ(pool.threads(), 1u);
}

TEST(TaskPool, ATaskOutlivingThePoolFinishes) {
  auto release = std::make_shared<test::Latch>(1);
  auto finished = std::make_shared<test::Latch>(1);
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
