// Objects that detached program threads may still use after a test ends (fakes, pools):
// kept alive, and reachable, until the process exits, so they are neither destroyed under
// a waiting thread nor counted as leaks.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quorbel::test {

template <class T>
T* keep_until_exit(std::unique_ptr<T> object) {
  static std::mutex mu;
  // Never destroyed: destroying the list at exit would destroy what the threads still use.
  static auto* kept = new std::vector<std::shared_ptr<void>>;
  T* raw = object.get();
  std::lock_guard lock(mu);
  kept->push_back(std::shared_ptr<T>(std::move(object)));
  return raw;
}

}  // namespace quorbel::test
