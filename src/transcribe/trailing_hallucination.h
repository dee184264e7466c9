// Speech models like to end a transcript with a credit line they never heard ("Thanks
// for watching!", "Subtitles by ..."), learnt from subtitled videos. This removes one
// such line from the end of a transcript.
//
// Thread-safe: pure functions.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorbel::transcribe {

// The phrases, lower case, in the order they are tried. A phrase that contains another
// comes before it, so the longer credit is cut whole.
std::span<const std::string_view> trailing_hallucinations();

// Trims `text` (Unicode white space at both ends). Then, for the first phrase whose last
// occurrence in the lower-cased text ends within 10 bytes of its end and is followed by
// no letter or digit, cuts the text where that phrase begins and drops the spaces, line
// feeds, "!", "," and "." left at the new end. At most one phrase is removed; without a
// hit the trimmed text comes back.
std::string strip_trailing_hallucination(std::string_view text);

}  // namespace quorbel::transcribe
