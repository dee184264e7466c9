// Native objects kept for a page under a numeric handle (the updater's pending update).
// A handle belongs to the window that got it; only that window can use or close it.
//
// Threads: every call may be made from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quorbel::web {

class ResourceTable {
 public:
  std::uint64_t add(const std::string& label, std::shared_ptr<void> object);

  template <class T>
  std::shared_ptr<T> get(const std::string& label, std::uint64_t rid) const {
    return std::static_pointer_cast<T>(get_raw(label, rid));
  }

  // False when the window holds no such handle.
  bool close(const std::string& label, std::uint64_t rid);
  void window_closed(const std::string& label);

 private:
  std::shared_ptr<void> get_raw(const std::string& label, std::uint64_t rid) const;

  struct Entry {
    std::string label;
    std::shared_ptr<void> object;
  };
  mutable std::mutex mu_;
  std::map<std::uint64_t, Entry> entries_;  // guarded by mu_
  std::uint64_t next_ = 1;                  // guarded by mu_
};

}  // namespace quorbel::web
