// The main thread's queue of a desktop layer: tasks and exit requests posted from any
// thread, run in posting order by the loop's pump, a bounded number a turn so the loop
// handles input and drawing between turns. The loop is asked for a turn through `wake`,
// once for as long as one is on its way.
//
// A task may run a loop of its own (a modal dialog). Where that loop dispatches the next
// turn's wake-up while the task waits, the queue can ask for that turn before each task
// (`TasksBehindModal::Run`), so the tasks behind it run in order meanwhile; where the
// toolkit never runs a turn inside another, one wake-up serves the whole turn.
//
// Threads: post() and request_exit() from any thread; turn() on the main thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/desktop.h"
#include "support/result.h"

namespace quorbel::platform {

enum class TasksBehindModal : bool { Wait, Run };

class PostedTasks {
 public:
  // Runs at most this many items a turn.
  static constexpr std::size_t kTasksPerTurn = 64;

  // `wake` asks the loop for a turn and says whether one is on its way; it is called with
  // the queue's lock held and must not post.
  PostedTasks(std::function<bool()> wake, TasksBehindModal behind_modal);

  // Fails with "event loop closed" once the queue has ended.
  Status post(std::function<void()> task);
  // Queues an exit request (dropped once the queue has ended).
  void request_exit(int code);

  // Runs one turn. An exit request goes to `on_event` as ExitRequested; unless prevented
  // the queue ends there: what is still queued is dropped and the exit code returned, for
  // the loop to end with.
  std::optional<int> turn(const RunEventHandler& on_event);

 private:
  struct Item {
    std::function<void()> task;  // empty for an exit request
    int exit_code = 0;
  };

  bool enqueue(Item item);

  const std::function<bool()> wake_;
  const TasksBehindModal behind_modal_;
  std::mutex mu_;
  std::deque<Item> queue_;        // guarded by mu_
  bool turn_on_its_way_ = false;  // guarded by mu_
  bool ended_ = false;            // guarded by mu_
};

}  // namespace quorbel::platform
