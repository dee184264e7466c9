/*
 * Decides whether a transcript is nothing but a phrase from a fixed list. The text is reduced to
 * lower-case words joined by single blanks and must then equal an entry exactly, so a phrase
 * inside a longer sentence does not count.
 */
#include "transcribe/silence_hallucination.h"

#include <algorithm>

#include "support/text.h"

namespace quorbel::transcribe {
namespace {

// Entries must already be in normalised form, as only the input is normalised: "Thank you!" here
// could never match.
constexpr std::string_view kSilenceTexts[] = {
    "",
    "ok",
    "uh",
    "um",
    "you",
    "bye",
    "okay",
    "music",
    "thanks",
    "thank you",
    "subscribe",
    "like and subscribe",
    "thanks for watching",
    "thanks for listening",
    "thank you for watching",
};

}  // namespace

std::span<const std::string_view> silence_hallucinations() { return kSilenceTexts; }

std::string normalise_for_hallucination_check(std::string_view text) {
  const std::string lower = text::to_lower(text);
  std::string out;
  out.reserve(lower.size());
  bool pending_blank = false;
  for (const text::CodePoint cp : text::CodePoints(lower)) {
    if (text::is_white_space(cp.value)) {
      // The blank waits for the next kept character, so none ends the result, and "a - b" gives "a
      // b".
      pending_blank = !out.empty();
      continue;
    }
    if (!text::is_alphabetic(cp.value) && !text::is_numeric(cp.value)) continue;
    if (pending_blank) out += ' ';
    pending_blank = false;
    out.append(lower, cp.offset, cp.length);
  }
  return out;
}

bool is_whisper_hallucination(std::string_view text) {
  const std::string normal = normalise_for_hallucination_check(text);
  return std::find(std::begin(kSilenceTexts), std::end(kSilenceTexts), normal) !=
         std::end(kSilenceTexts);
}

}  // namespace quorbel::transcribe
