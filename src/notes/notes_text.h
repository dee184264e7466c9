// A meeting's transcript as people read it: the display label of a speaker id, the
// transcript as the notes model reads it ("Label: text" lines), and the cut that keeps a
// long transcript's beginning and end within the request's limit.
//
// Threads: pure functions.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "records/meeting_records.h"

namespace quorbel::notes {

// The marker put where truncate_middle cut the text out.
inline constexpr std::string_view kMiddleOmitted =
    "\n[... vidurin\u0117 dalis praleista / middle omitted ...]\n";

// The user's name for `speaker` when it is not blank (trimmed); else "You" for "you",
// "Others" for "others", "Speaker N" for "s" followed by an unsigned 32-bit decimal N
// ("+" allowed in front, leading zeros dropped); else `speaker` unchanged.
std::string speaker_label(const std::map<std::string, std::string>& speaker_names,
                          std::string_view speaker);

// One line per segment in order: its label, ": ", its trimmed text and "\n".
std::string meeting_transcript_text(const std::vector<records::Segment>& segments,
                                    const std::map<std::string, std::string>& speaker_names);

// The text itself when it has at most `max_bytes` bytes; else its head up to the first
// character boundary at or after `head_bytes`, the marker, and its tail of at most
// max_bytes - head_bytes bytes starting on a character boundary.
std::string truncate_middle(std::string_view text, std::size_t max_bytes, std::size_t head_bytes);

}  // namespace quorbel::notes
