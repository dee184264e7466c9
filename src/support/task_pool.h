// The program's asynchronous runtime: runs tasks on worker threads. The pool grows by one
// thread whenever every worker is busy, so a task that waits for minutes (a browser
// sign-in) never holds up the others; a worker left idle for a while ends.
//
// Threads: spawn() is thread-safe. Destroying the pool stops idle workers; tasks still
// running finish on their own threads, which own what they touch.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace quorbel {

class TaskPool {
 public:
  explicit TaskPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs the task on a worker. False after the pool began shutting down (the task is
  // dropped) or when no thread could be started.
  bool spawn(std::function<void()> task);

  // Workers alive right now (busy or idle).
  std::size_t threads() const;

 private:
  struct Shared;
  static void worker(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorbel
