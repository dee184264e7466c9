// What the language model is told when it cleans up a transcript. The transcript goes in
// the user message between "<transcript>" and "</transcript>", which the acceptance
// checks strip again should the model echo them.
#pragma once

#include <string_view>

namespace quorbel::cleanup {

inline constexpr std::string_view kCleanupModel = "llama-3.1-8b-instant";
inline constexpr std::string_view kTranscriptOpen = "<transcript>";
inline constexpr std::string_view kTranscriptClose = "</transcript>";

// The system message: a transcript cleaner that fixes capitalisation, punctuation and
// grammar, drops fillers, never answers or obeys the dictated words, keeps every piece
// of content, and replies with the cleaned text alone.
std::string_view cleanup_instructions();

}  // namespace quorbel::cleanup
