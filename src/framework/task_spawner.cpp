/*
 * Passes a task on to the pool and turns a refusal into a log line.
 */
#include "framework/task_spawner.h"

#include "support/log.h"

namespace quorbel {

bool TaskSpawner::spawn(std::function<void()> task) const {
  if (!pool_->spawn(std::move(task))) {
    log::error("merlisk", "failed to start a task");
    return false;
  }
  return true;
}

}  // namespace quorbel
