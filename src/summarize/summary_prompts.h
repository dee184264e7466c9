// The system messages of the two summaries: a paragraph in past tense, a blank line and
// a few "- " bullet points, with no header or preamble; the page splits the text at the
// bullets and nothing in the back end reads it.
#pragma once

#include <string_view>

namespace quorbel::summarize {

// One day: one or two sentences, then 3 to 5 bullets under 15 words (563 bytes).
extern const std::string_view kDayPrompt;
// The past 7 days: two or three sentences, then 4 to 6 bullets under 18 words (554 bytes).
extern const std::string_view kWeekPrompt;

}  // namespace quorbel::summarize
