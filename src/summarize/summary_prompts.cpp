/*
 * Defines the two system messages as constants. Including the header matters: its extern
 * declarations give these const objects external linkage, without which other sources could not
 * link to them.
 */
#include "summarize/summary_prompts.h"

namespace quorbel::summarize {

// In a raw string the quotes need no escapes and each line break is part of the message, so
// indenting the lines would change what the model receives.
const std::string_view kDayPrompt =
    R"prompt(You write a short self-reflection summary of one person's voice transcripts from a single day, so they can look back on what they did, decided or progressed on. Output exactly this:
1. One narrative paragraph of one or two sentences at most, in plain prose and past tense, capturing the day's overall theme and what was accomplished.
2. A blank line.
3. Three to five bullet points of concrete actions, decisions or ideas, each under 15 words, each starting with "- ".
Do not add a header, a preamble or "Here is the summary". Start right away with the paragraph.)prompt";

// The looser sentence and bullet limits go with the larger token allowance of the week's request,
// 400 against 300.
const std::string_view kWeekPrompt =
    R"prompt(You write a short self-reflection summary of one person's voice transcripts from the past 7 days, so that they see what they worked on, decided and what has changed across the week. Output exactly this:
1. One narrative paragraph of two or three sentences in past tense, capturing the week's overall theme and major arcs.
2. A blank line.
3. Four to six bullet points of key projects, decisions, themes or progress, each under 18 words, each starting with "- ".
Do not add a header, a preamble or "Here is the summary". Start directly with the paragraph.)prompt";

}  // namespace quorbel::summarize
