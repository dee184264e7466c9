// The captions received for the running meeting: the caption ids in arrival order, and
// the captions by id. Empty when created.
//
// Threads: not synchronised; the owner (AppState) guards it with its own lock.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace quorbel::meeting {

struct Caption {
  std::string name;
  std::string text;
};

struct LiveCaptions {
  std::vector<std::string> order;
  std::unordered_map<std::string, Caption> by_id;

  bool empty() const { return order.empty(); }
  void clear() {
    order.clear();
    by_id.clear();
  }
};

}  // namespace quorbel::meeting
