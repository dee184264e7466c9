#include "platform/page_load.h"

#include <utility>

namespace quorbel::platform {

void PageLoad::when_loaded(std::function<void()> callback, PostedTasks& tasks) {
  if (loaded_) {
    (void)tasks.post(std::move(callback));
    return;
  }
  waiting_.push_back(std::move(callback));
}

void PageLoad::loaded() {
  loaded_ = true;
  // A callback may wait again or close the window (and this with it).
  auto waiting = std::exchange(waiting_, {});
  for (auto& callback : waiting) callback();
}

}  // namespace quorbel::platform
