#include "meeting/live_captions.h"

#include <algorithm>

#include "support/text.h"

namespace quorbel::meeting {
namespace {

bool blank(std::string_view s) { return text::trim_view(s).empty(); }

}  // namespace

void clear_live_captions(state::LiveCaptions& captions) {
  captions.order.clear();
  captions.entries.clear();
  captions.bytes = 0;
  captions.dropped = 0;
}

void merge_caption_event(state::LiveCaptions& captions, const records::CaptionEvent& event) {
  if (blank(event.name) || blank(event.text)) return;
  if (auto it = captions.entries.find(event.id); it != captions.entries.end()) {
    const std::size_t old_bytes = it->second.name.size() + it->second.text.size();
    const std::size_t new_bytes = event.name.size() + event.text.size();
    if (new_bytes > old_bytes && captions.bytes - old_bytes + new_bytes > kLiveCaptionByteLimit) {
      ++captions.dropped;
      return;
    }
    captions.bytes = captions.bytes - old_bytes + new_bytes;
    it->second.name = event.name;
    it->second.text = event.text;
    return;
  }
  if (!captions.order.empty()) {
    const records::CaptionEvent& last = captions.entries.at(captions.order.back());
    if (last.name == event.name && last.text == event.text) return;
  }
  const std::size_t bytes = event.id.size() + event.name.size() + event.text.size();
  if (captions.order.size() >= kLiveCaptionLimit ||
      bytes > kLiveCaptionByteLimit - captions.bytes) {
    ++captions.dropped;
    return;
  }
  captions.order.push_back(event.id);
  captions.entries.emplace(event.id, event);
  captions.bytes += bytes;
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
    segment.t_ms = caption.ts > started_at_ms ? caption.ts - started_at_ms : 0;
    segments.push_back(std::move(segment));
  }
  std::stable_sort(
      segments.begin(), segments.end(),
      [](const records::Segment& a, const records::Segment& b) { return a.t_ms < b.t_ms; });
  return segments;
}

}  // namespace quorbel::meeting
