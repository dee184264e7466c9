// The operations on the running meeting's captions (state/live_captions.h): a meeting's
// start opens the store for it, the caption bridge merges every received caption, and
// the recorder takes the captions when the meeting is stopped and turns them into
// transcript lines. The journal's recovery merges the captions it kept the same way.
//
// Threads: not synchronised; the owner (AppState's `live_captions`) guards it with its
// own lock, held around every call below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "records/caption_records.h"
#include "records/meeting_records.h"
#include "state/live_captions.h"

namespace quorbel::meeting {

// The most caption ids one meeting keeps, and the most bytes of ids, names and texts: a
// call site that kept sending new ids or ever longer texts must not grow the store
// without bound. A three-hour meeting of fast talkers (200 words a minute) gives about
// 216 KB of text, three times that in a script of three-byte characters, and with a
// caption block every two seconds some 330 KB of ids and names: 8 MiB leaves room for
// several times that.
inline constexpr std::size_t kLiveCaptionLimit = 20'000;
inline constexpr std::size_t kLiveCaptionByteLimit = 8 * 1024 * 1024;

// Fewer caption lines than this leave the live transcript in place.
inline constexpr std::size_t kCaptionSegmentsNeeded = 3;

// Empties the store's captions (and its count of refused ids).
void clear_live_captions(state::LiveCaptions& captions);

// For a meeting that begins, before it is reported as recording: the store is emptied
// and belongs to the meeting of `journal` from now on. Captions of an earlier meeting
// that its recorder has not taken yet are set aside for it.
void open_live_captions(state::LiveCaptions& captions,
                        std::shared_ptr<state::CaptionJournal> journal);

// For the recorder of the meeting of `journal`, once the meeting is stopped: its
// captions, taken out of the store (or from those set aside for it). A store that was
// the meeting's is closed: it accepts no caption until the next meeting opens it. None
// when the meeting has no captions here.
state::LiveCaptions take_live_captions(state::LiveCaptions& captions,
                                       const state::CaptionJournal* journal);

// Merges one caption: a blank name or text is ignored; a known id gets the new name and
// text and keeps its first `ts` and place; a new id that repeats the last caption's name
// and text exactly is ignored; any other new id is appended. A caption that would take
// the store past kLiveCaptionLimit ids or kLiveCaptionByteLimit bytes is counted in
// `dropped` instead (a known id then keeps its earlier name and text). True when the
// store changed, that is when the caption has to be journaled.
bool merge_caption_event(state::LiveCaptions& captions, const records::CaptionEvent& event);

// One segment per caption: the speaker is the trimmed name ("you" in any case becomes
// "you"), the text is trimmed, `t_ms` is `ts` - `started_at_ms` (0 when earlier); a
// caption whose trimmed name or text is empty gives none. Sorted by `t_ms` with a stable
// sort, so equal times keep their arrival order.
std::vector<records::Segment> captions_to_segments(const state::LiveCaptions& captions,
                                                   std::uint64_t started_at_ms);

// The transcript a meeting keeps: its caption lines when there are
// kCaptionSegmentsNeeded or more, or when nothing was transcribed (a meeting the
// extension alone transcribed); otherwise the live transcript.
struct KeptTranscript {
  std::vector<records::Segment> segments;
  bool from_captions = false;
};
KeptTranscript kept_transcript(std::vector<records::Segment> live,
                               std::vector<records::Segment> captions);

}  // namespace quorbel::meeting
