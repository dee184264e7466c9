/*
 * Joins the user's vocabulary and one of two fixed style sentences into a single prompt.
 */
#include "transcribe/dictation_prompt.h"

#include "support/text.h"

namespace quorbel::transcribe {

// Rewording a prompt in the header stops the build here until its byte count is updated too.
static_assert(kCleanStylePrompt.size() == 78);
static_assert(kVerbatimStylePrompt.size() == 111);

std::string dictation_prompt(std::string_view vocabulary, bool ai_cleanup) {
  const std::string_view style = ai_cleanup ? kCleanStylePrompt : kVerbatimStylePrompt;
  const std::string words = text::trim(vocabulary);
  if (words.empty()) return std::string(style);
  std::string prompt = words;
  prompt += "\n\n";
  prompt += style;
  return prompt;
}

}  // namespace quorbel::transcribe
