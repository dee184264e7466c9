/*
 * Turns stored meeting segments into the text a reader or the model sees, and shortens text that
 * is too long. The transcript builder asks speaker_label for each segment's label, so a user's
 * rename shows on every line of that speaker. Cutting is a separate step on finished text, and it
 * knows nothing of lines or labels. No state is kept between calls.
 */
#include "notes/notes_text.h"

#include <cstdint>
#include <limits>

#include "support/text.h"

namespace quorbel::notes {
namespace {

// "+"? digits, the whole of `rest`, no larger than 4,294,967,295.
bool read_u32(std::string_view rest, std::uint32_t& out) {
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  // A bare "s" or "s+" ends here, so speaker_label returns that id unchanged.
  if (rest.empty()) return false;
  std::uint64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so value stays below 2^32 before the next multiplication and the
    // 64-bit sum cannot wrap, however long the digits run.
    if (value > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  out = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

std::string speaker_label(const std::map<std::string, std::string>& speaker_names,
                          std::string_view speaker) {
  if (auto it = speaker_names.find(std::string(speaker)); it != speaker_names.end()) {
    std::string name = text::trim(it->second);
    // A blank name falls through to the built-in labels, so a line never starts with an empty
    // label because of it.
    if (!name.empty()) return name;
  }
  if (speaker == "you") return "You";
  if (speaker == "others") return "Others";
  std::uint32_t number = 0;
  // "s007" gives "Speaker 7", while "sam" fails at its "a" and is returned as it is.
  if (speaker.starts_with('s') && read_u32(speaker.substr(1), number)) {
    return "Speaker " + std::to_string(number);
  }
  return std::string(speaker);
}

std::string meeting_transcript_text(const std::vector<records::Segment>& segments,
                                    const std::map<std::string, std::string>& speaker_names) {
  std::string out;
  for (const records::Segment& segment : segments) {
    out += speaker_label(speaker_names, segment.speaker);
    out += ": ";
    out += text::trim_view(segment.text);
    out += '\n';
  }
  return out;
}

std::string truncate_middle(std::string_view text, std::size_t max_bytes, std::size_t head_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // The test comes first because the unsigned subtraction would wrap when the head is larger than
  // the limit. With 100,000 and 30,000, the tail gets 70,000 bytes, so a 150,000-byte ASCII text
  // resumes at offset 80,000.
  const std::size_t tail_budget = head_bytes > max_bytes ? 0 : max_bytes - head_bytes;
  const std::size_t head_end = head_bytes == 0 ? 0 : text::boundary_at_or_after(text, head_bytes);
  std::size_t tail_start = text::boundary_at_or_after(text, text.size() - tail_budget);
  // Both ends are the first boundary at or after their offset and the tail's offset is
  // the later one, so the two never overlap; the guard keeps that true for any input.
  if (tail_start < head_end) tail_start = head_end;
  std::string out;
  out.reserve(head_end + kMiddleOmitted.size() + (text.size() - tail_start));
  out.append(text.substr(0, head_end));
  out.append(kMiddleOmitted);
  out.append(text.substr(tail_start));
  return out;
}

}  // namespace quorbel::notes
