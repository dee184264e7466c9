// The captions the companion browser extension sends while a meeting records: the
// caption ids in the order each first arrived, and the latest version of each caption by
// id. The caption bridge merges every received caption into it; the recorder empties it
// when a meeting starts and turns it into transcript lines when the meeting ends.
//
// Threads: not synchronised; the owner (AppState's `live_captions`) guards it with its
// own lock, held around every call below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/caption_records.h"
#include "records/meeting_records.h"

namespace quorbel::meeting {

// The most caption ids one meeting keeps; a call site that kept sending new ids must not
// grow the store without bound.
inline constexpr std::size_t kLiveCaptionLimit = 20'000;

struct LiveCaptions {
  std::vector<std::string> order;                                 // first arrival order
  std::unordered_map<std::string, records::CaptionEvent> entries;  // every id of `order`
  // New ids refused since the last clear because the store was full.
  std::size_t dropped = 0;

  bool empty() const { return order.empty(); }
};

// Empties the store (and its count of refused ids).
void clear_live_captions(LiveCaptions& captions);

// Merges one caption: a blank name or text is ignored; a known id gets the new name and
// text and keeps its first `ts` and place; a new id that repeats the last caption's name
// and text exactly is ignored; any other new id is appended, unless the store already
// holds kLiveCaptionLimit ids, when it is counted in `dropped` instead.
void merge_caption_event(LiveCaptions& captions, const records::CaptionEvent& event);

// One segment per caption: the speaker is the trimmed name ("you" in any case becomes
// "you"), the text is trimmed, `t_ms` is `ts` - `started_at_ms` (0 when earlier); a
// caption whose trimmed name or text is empty gives none. Sorted by `t_ms` with a stable
// sort, so equal times keep their arrival order.
std::vector<records::Segment> captions_to_segments(const LiveCaptions& captions,
                                                   std::uint64_t started_at_ms);

}  // namespace quorbel::meeting
