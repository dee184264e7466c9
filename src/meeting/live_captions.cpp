/*
 * Collects the captions of a running meeting, merged by id under a count limit and a byte limit,
 * and turns them into transcript segments. `open_live_captions` begins a meeting,
 * `merge_caption_event` fills it and `take_live_captions` hands the captions to the holder of the
 * same journal. The journal pointer identifies the meeting, so a new one can open before the last
 * was collected. Nothing here locks, so callers must keep threads from using one `LiveCaptions` at
 * once.
 */
#include "meeting/live_captions.h"

#include <algorithm>

#include "support/text.h"

namespace quorbel::meeting {
namespace {

bool blank(std::string_view s) { return text::trim_view(s).empty(); }

// The captions of one meeting with their journal, leaving `from` without any.
state::LiveCaptions move_out(state::LiveCaptions& from) {
  state::LiveCaptions out;
  out.order = std::move(from.order);
  out.entries = std::move(from.entries);
  out.bytes = from.bytes;
  out.dropped = from.dropped;
  out.journal = std::move(from.journal);
  // Comes after the counters are copied, since it zeroes them. It also brings the moved-from
  // containers to a known empty state.
  clear_live_captions(from);
  from.journal.reset();
  return out;
}

}  // namespace

void clear_live_captions(state::LiveCaptions& captions) {
  captions.order.clear();
  captions.entries.clear();
  captions.bytes = 0;
  captions.dropped = 0;
}

void open_live_captions(state::LiveCaptions& captions,
                        std::shared_ptr<state::CaptionJournal> journal) {
  // A meeting that was stopped a moment ago and whose recorder has not come for its
  // captions yet: they are its own, not the new meeting's to empty away.
  if (captions.journal && !captions.closed) captions.finishing.push_back(move_out(captions));
  clear_live_captions(captions);
  captions.journal = std::move(journal);
  captions.closed = false;
}

state::LiveCaptions take_live_captions(state::LiveCaptions& captions,
                                       const state::CaptionJournal* journal) {
  if (journal != nullptr && captions.journal.get() == journal && !captions.closed) {
    state::LiveCaptions taken = move_out(captions);
    // Keeps the next `open_live_captions` from parking this emptied meeting, and a second take
    // with the same journal returns empty captions.
    captions.closed = true;
    return taken;
  }
  for (auto it = captions.finishing.begin(); it != captions.finishing.end(); ++it) {
    if (it->journal.get() != journal) continue;
    state::LiveCaptions taken = std::move(*it);
    // Safe only after the move above, because erasing destroys the element and invalidates `it`.
    captions.finishing.erase(it);
    return taken;
  }
  return {};
}

bool merge_caption_event(state::LiveCaptions& captions, const records::CaptionEvent& event) {
  if (blank(event.name) || blank(event.text)) return false;
  if (auto it = captions.entries.find(event.id); it != captions.entries.end()) {
    if (it->second.name == event.name && it->second.text == event.text) return false;
    const std::size_t old_bytes = it->second.name.size() + it->second.text.size();
    const std::size_t new_bytes = event.name.size() + event.text.size();
    // Only growth is checked, so a correction that shortens a caption passes even at the limit. A
    // refused update leaves the earlier text in place.
    if (new_bytes > old_bytes && captions.bytes - old_bytes + new_bytes > kLiveCaptionByteLimit) {
      ++captions.dropped;
      return false;
    }
    captions.bytes = captions.bytes - old_bytes + new_bytes;
    // Only name and text change; the caption keeps its first time stamp and its place in `order`.
    it->second.name = event.name;
    it->second.text = event.text;
    return true;
  }
  if (!captions.order.empty()) {
    const records::CaptionEvent& last = captions.entries.at(captions.order.back());
    // Catches the same line sent again under a new id, but only directly after the original.
    if (last.name == event.name && last.text == event.text) return false;
  }
  const std::size_t bytes = event.id.size() + event.name.size() + event.text.size();
  if (captions.order.size() >= kLiveCaptionLimit ||
      bytes > kLiveCaptionByteLimit - captions.bytes) {
    ++captions.dropped;
    return false;
  }
  captions.order.push_back(event.id);
  captions.entries.emplace(event.id, event);
  captions.bytes += bytes;
  return true;
}

std::vector<records::Segment> captions_to_segments(const state::LiveCaptions& captions,
                                                   std::uint64_t started_at_ms) {
  std::vector<records::Segment> segments;
  segments.reserve(captions.order.size());
  for (const std::string& id : captions.order) {
    auto it = captions.entries.find(id);
    if (it == captions.entries.end()) continue;
    const records::CaptionEvent& caption = it->second;
    records::Segment segment;
    segment.speaker = text::trim(caption.name);
    if (text::to_lower(segment.speaker) == "you") segment.speaker = "you";
    segment.text = text::trim(caption.text);
    // Merging already refuses blank captions; a store filled some other way must still
    // not give blank lines.
    if (segment.speaker.empty() || segment.text.empty()) continue;
    // With a start of 10000, a caption at 12500 gets 2500, and one at 9000 gets 0 instead of a
    // wrapped unsigned value.
    segment.t_ms = caption.ts > started_at_ms ? caption.ts - started_at_ms : 0;
    segments.push_back(std::move(segment));
  }
  // Stable, so captions with equal times, including those set to 0, stay in order of arrival.
  std::stable_sort(
      segments.begin(), segments.end(),
      [](const records::Segment& a, const records::Segment& b) { return a.t_ms < b.t_ms; });
  return segments;
}

KeptTranscript kept_transcript(std::vector<records::Segment> live,
                               std::vector<records::Segment> captions) {
  // Captions win when there are enough of them, or when they are all there is. The flag in the
  // result tells which side was kept.
  if (captions.size() >= kCaptionSegmentsNeeded || (live.empty() && !captions.empty())) {
    return {std::move(captions), true};
  }
  return {std::move(live), false};
}

}  // namespace quorbel::meeting
