// What the coach's and the daily run's tests share: a model answer, entry texts of a
// chosen length and the signed-in program.
#pragma once

#include <cstddef>
#include <string>

#include "signed_in_app/signed_in_app.h"

namespace quorbel::language::testing {

// A model answer that reads as a LanguageAnalysis; the model also fills the fields that
// the program owns, which must not survive.
inline constexpr const char* kModelAnalysis =
    R"({"score":63,"breakdown":{"vocabulary":60,"grammar":70,"fluency":58,"fillers":40,)"
    R"("variety":55},"summary":"Rough but clear.","top_filler_words":[{"word":"so","count":9}],)"
    R"("weak_phrases":[{"phrase":"kind of hard","better":"hard"}],)"
    R"("actionable_advice":["Drop kind of."],"encouragement":"You finish your thoughts.",)"
    R"("transcript_count":99,"corpus_word_count":12345,"generated_at_unix":7})";

// `words` words of five bytes each ("abcd "), the last without its space.
inline std::string words_text(std::size_t words, const std::string& word = "abcd") {
  std::string text;
  for (std::size_t i = 0; i < words; ++i) {
    if (i) text += ' ';
    text += word;
  }
  return text;
}

using SignedInCoach = test::SignedInApp;

}  // namespace quorbel::language::testing
