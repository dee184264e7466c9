// Texts that speech models produce from a silent or near-silent recording ("Thank you.",
// "you", "Bye."). A short dictation that comes back as one of them was not speech.
//
// Thread-safe: pure functions.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorbel::transcribe {

// The fifteen normalised texts, the empty text among them.
std::span<const std::string_view> silence_hallucinations();

// Lower-cased (full Unicode), with every character that is neither alphabetic, numeric
// nor white space dropped, and the white-space-separated pieces joined by single blanks:
// "  Thanks for watching!! " becomes "thanks for watching", "THANK-YOU" "thankyou".
std::string normalise_for_hallucination_check(std::string_view text);

// True when the normalised text is one of silence_hallucinations().
bool is_whisper_hallucination(std::string_view text);

}  // namespace quorbel::transcribe
