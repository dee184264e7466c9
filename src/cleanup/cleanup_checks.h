// The acceptance steps of a clean-up answer. Small models sometimes answer the dictated
// text instead of cleaning it, wrap it in a polite preamble, or shorten it; these cut a
// preamble away and tell such answers from a cleaned transcript.
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace quorbel::cleanup {

// Drops up to two leading lines that are blank, end in ":" within 59 bytes, or open with
// a preamble phrase ("Sure!", "Here's the ..."), each judged trimmed and the phrase in
// lower case; the second is looked at only when the first was dropped. Joins the rest
// with line feeds and trims it.
std::string strip_preamble(std::string_view reply);

// True when `cleaned` opens like an assistant's reply ("Sure,", "Yes.", "Based on") and
// `transcript` does not; both are judged in lower case after leading white space.
bool looks_like_reply(std::string_view transcript, std::string_view cleaned);

// The share of the transcript's words, fillers left out, found in the cleaned text, each
// word of the cleaned text matching one occurrence only; 1 when the transcript has no
// words besides fillers. Words are split_words of the lower-cased texts.
float word_overlap_ratio(std::string_view transcript, std::string_view cleaned);

}  // namespace quorbel::cleanup
