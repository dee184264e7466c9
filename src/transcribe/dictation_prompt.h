// The prompt sent with a dictation. Speech models copy the style of their prompt, so a
// prompt written without fillers gets a tidy transcript for the clean-up to polish, and
// one full of "um" and "like" keeps the speaker's fillers when no clean-up follows. The
// user's vocabulary goes first so that names are spelt the way the user spells them.
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace quorbel::transcribe {

inline constexpr std::string_view kCleanStylePrompt =
    "Okay, so the screen says a few words, and then it continues to the next point.";
inline constexpr std::string_view kVerbatimStylePrompt =
    "Um, okay, so, like, you know, the screen says a few words, and, uh, then it just keeps "
    "going to the next point.";

// The style prompt for the clean-up setting, preceded by the trimmed vocabulary and two
// line feeds when that is not empty.
std::string dictation_prompt(std::string_view vocabulary, bool ai_cleanup);

}  // namespace quorbel::transcribe
