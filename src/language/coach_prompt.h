// The coach's instructions to the language model: a harsh English grader with a fixed
// scoring scale, a set structure for each piece of advice, banned and good examples,
// and the exact JSON shape of a `LanguageAnalysis`. The same for every language
// setting: the coach always grades English.
#pragma once

#include <string_view>

namespace quorbel::language {

// The system message of every coach request (4,591 bytes of UTF-8).
extern const std::string_view COACH_SYSTEM_PROMPT;

}  // namespace quorbel::language
