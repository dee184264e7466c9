// The captions the companion browser extension sends while a meeting records: the
// caption ids in the order each first arrived, and the latest version of each caption by
// id. It is application state (AppState's `live_captions`); the operations on it are in
// meeting/live_captions.h.
//
// The store belongs to one meeting at a time: the meeting's start opens it (emptied,
// with the meeting's journal) before anyone is told the meeting records, and the
// meeting's recorder takes its captions out when the meeting is stopped, which closes
// it. Captions of a stopped meeting whose recorder has not taken them yet when the next
// meeting opens the store are kept aside for that recorder, never emptied away.
//
// Threads: not synchronised; the owner (AppState's `live_captions`) guards it with its
// own lock, held around every use. A CaptionJournal is thread-safe.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/caption_records.h"

namespace quorbel::state {

// Where a recording meeting keeps every caption it accepted, so that a crash loses none
// (the meeting's journal).
class CaptionJournal {
 public:
  virtual ~CaptionJournal() = default;
  // Returns once the captions are written, or once the journal has failed to keep them
  // (they then live in memory only). Called without the store's lock.
  virtual void append_captions(std::span<const records::CaptionEvent> events) = 0;
};

struct LiveCaptions {
  std::vector<std::string> order;                                  // first arrival order
  std::unordered_map<std::string, records::CaptionEvent> entries;  // every id of `order`
  // The bytes of every stored caption's id, name and text.
  std::size_t bytes = 0;
  // Captions refused since the last clear because the store was full.
  std::size_t dropped = 0;
  // The journal of the meeting the captions belong to; none when no recorder opened it.
  std::shared_ptr<CaptionJournal> journal;
  // Its recorder took the captions (the meeting was stopped): later ones are refused.
  bool closed = false;
  // Captions of stopped meetings that a later meeting's start found still here, each
  // with its own `journal`, until their recorders take them.
  std::vector<LiveCaptions> finishing;

  bool empty() const { return order.empty(); }
};

}  // namespace quorbel::state
