// Who waits for a window's page to load, as every desktop layer keeps it: a callback that
// comes before the page has loaded runs when it has; one that comes after runs from the
// main thread's queue, never inside its caller.
//
// Threads: main thread only.
#pragma once

#include <functional>
#include <vector>

#include "platform/posted_tasks.h"

namespace quorbel::platform {

class PageLoad {
 public:
  // `loaded`: there is nothing to wait for (a window without a page).
  explicit PageLoad(bool loaded = false) : loaded_(loaded) {}

  void when_loaded(std::function<void()> callback, PostedTasks& tasks);
  // The page has loaded: the callbacks waiting run now, in the order they came.
  void loaded();
  // The page is gone (its web process ended): callbacks wait for it to load again.
  void unloaded() { loaded_ = false; }

 private:
  bool loaded_;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace quorbel::platform
