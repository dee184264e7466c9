#include "platform/posted_tasks.h"

#include <utility>

namespace quorbel::platform {

PostedTasks::PostedTasks(std::function<bool()> wake, TasksBehindModal behind_modal)
    : wake_(std::move(wake)), behind_modal_(behind_modal) {}

bool PostedTasks::enqueue(Item item) {
  std::lock_guard lock(mu_);
  if (ended_) return false;
  queue_.push_back(std::move(item));
  if (!turn_on_its_way_) turn_on_its_way_ = wake_();
  return true;
}

Status PostedTasks::post(std::function<void()> task) {
  if (!enqueue(Item{std::move(task), 0})) return error("event loop closed");
  return {};
}

void PostedTasks::request_exit(int code) { (void)enqueue(Item{nullptr, code}); }

std::optional<int> PostedTasks::turn(const RunEventHandler& on_event) {
  const bool run_behind_modal = behind_modal_ == TasksBehindModal::Run;
  if (run_behind_modal) {
    // The wake-up of this turn is spent: a post from now on asks for the next one.
    std::lock_guard lock(mu_);
    turn_on_its_way_ = false;
  }
  for (std::size_t n = 0;; ++n) {
    Item item;
    {
      std::lock_guard lock(mu_);
      if (ended_ || queue_.empty()) {
        if (!run_behind_modal) turn_on_its_way_ = false;
        return std::nullopt;
      }
      if (n == kTasksPerTurn) {
        // The rest waits for the next turn; without modal turns this one still counts as
        // on its way until then.
        if (!run_behind_modal || !turn_on_its_way_) turn_on_its_way_ = wake_();
        return std::nullopt;
      }
      item = std::move(queue_.front());
      queue_.pop_front();
      if (run_behind_modal && !queue_.empty() && !turn_on_its_way_) turn_on_its_way_ = wake_();
    }
    if (item.task) {
      item.task();
      continue;
    }
    RunEvent event{RunEvent::Kind::ExitRequested, item.exit_code, false};
    if (on_event) on_event(event);
    if (event.prevent_exit) continue;
    std::deque<Item> dropped;
    {
      std::lock_guard lock(mu_);
      ended_ = true;
      turn_on_its_way_ = false;
      dropped.swap(queue_);
    }
    // Dropped tasks are destroyed outside the lock: their captures may do anything.
    dropped.clear();
    return item.exit_code;
  }
}

}  // namespace quorbel::platform
