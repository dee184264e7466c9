// What a feature uses to run work on the asynchronous runtime: the task pool, with a
// refusal logged once where it happens rather than at every caller.
//
// Threads: spawn is thread-safe; the pool must outlive every copy.
#pragma once

#include <functional>

#include "support/task_pool.h"

namespace quorbel {

class TaskSpawner {
 public:
  explicit TaskSpawner(TaskPool& pool) : pool_(&pool) {}

  // False (logged) when the pool refused the task.
  bool spawn(std::function<void()> task) const;

 private:
  TaskPool* pool_;
};

}  // namespace quorbel
