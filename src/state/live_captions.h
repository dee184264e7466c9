// The captions the companion browser extension sends while a meeting records: the
// caption ids in the order each first arrived, and the latest version of each caption by
// id. It is application state (AppState's `live_captions`); the operations on it are in
// meeting/live_captions.h.
//
// Threads: not synchronised; the owner (AppState's `live_captions`) guards it with its
// own lock, held around every use.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/caption_records.h"

namespace quorbel::state {

struct LiveCaptions {
  std::vector<std::string> order;                                 // first arrival order
  std::unordered_map<std::string, records::CaptionEvent> entries;  // every id of `order`
  // The bytes of every stored caption's id, name and text.
  std::size_t bytes = 0;
  // Captions refused since the last clear because the store was full.
  std::size_t dropped = 0;

  bool empty() const { return order.empty(); }
};

}  // namespace quorbel::state
