// The program's asynchronous runtime: runs tasks on worker threads. The pool grows by one
// thread whenever every worker is busy, so a task that waits for minutes (a browser
// sign-in) never holds up the others, up to a fixed number of threads; beyond it tasks
// wait in order for a worker to free up. A worker left idle for a while ends.
//
// Threads: spawn() and join() are thread-safe. join() is how the program ends the pool
// before the platform goes away: it refuses new tasks and waits for every worker. Without
// it, destroying the pool stops idle workers and lets tasks still running finish on their
// own threads, which own what they touch.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorbel {

// The most workers a pool runs at once. The program's tasks that wait long (a browser
// sign-in, a dialog, a diarization upload) are a handful at a time; a burst beyond this
// waits in the queue instead of costing a thread and its stack each.
inline constexpr std::size_t kMaxTaskThreads = 32;

class TaskPool {
 public:
  explicit TaskPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(30),
                    std::size_t max_threads = kMaxTaskThreads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs the task on a worker, or queues it while every one of the most workers is busy.
  // False after the pool began shutting down (the task is dropped) or when no thread
  // could be started at all.
  bool spawn(std::function<void()> task);

  // Workers alive right now (busy or idle).
  std::size_t threads() const;
  // Of those, the ones waiting for a task.
  std::size_t idle_threads() const;

  // Refuses further tasks, lets the queued and running ones finish and joins every
  // worker, waiting at most `limit`. False when a task was still running then: its worker
  // is left to finish on its own, and what it uses must stay alive. Not from a task of
  // this pool.
  bool join_for(std::chrono::milliseconds limit);

 private:
  struct Shared;
  static void worker(std::shared_ptr<Shared> shared);
  void reap_finished();
  std::shared_ptr<Shared> shared_;
  std::mutex workers_mu_;
  std::vector<std::jthread> workers_;  // guarded by workers_mu_
};

}  // namespace quorbel
