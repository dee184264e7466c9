#include "transcribe/trailing_hallucination.h"

#include <cstddef>

#include "support/text.h"

namespace quorbel::transcribe {
namespace {

// The first four credit a volunteer subtitling community by its web domain.
constexpr std::string_view kPhrases[] = {
    "subtitles by the subvol.tv community",
    "subtitles by subvol.tv",
    "transcribed by the subvol.tv community",
    "subvol.tv community",
    "subtitles by",
    "subtitle by",
    "closed captions by",  // before "captions by", which it contains
    "captions by",
    "transcription by",
    "thank you for watching",
    "thanks for watching",
    "please like and subscribe",
    "don't forget to subscribe",
};

constexpr std::size_t kEndSlack = 10;

bool has_letter_or_digit(std::string_view s) {
  for (const text::CodePoint cp : text::CodePoints(s)) {
    if (text::is_alphabetic(cp.value) || text::is_numeric(cp.value)) return true;
  }
  return false;
}

bool is_ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The byte offset in `t` of the character whose lower-case form starts at `lower_pos`
// in to_lower(t). Lower-casing one character at a time gives the same lengths as the
// whole text (the one context rule, final sigma, keeps the length), so the running sum
// of those lengths walks both texts in step.
std::size_t original_offset(std::string_view t, std::size_t lower_pos) {
  if (is_ascii(t)) return lower_pos;
  std::size_t lower_len = 0;
  for (const text::CodePoint cp : text::CodePoints(t)) {
    if (lower_len >= lower_pos) return cp.offset;
    lower_len += text::to_lower(t.substr(cp.offset, cp.length)).size();
  }
  return t.size();
}

bool is_trailing_junk(char c) { return c == ' ' || c == '\n' || c == '!' || c == ',' || c == '.'; }

}  // namespace

std::span<const std::string_view> trailing_hallucinations() { return kPhrases; }

std::string strip_trailing_hallucination(std::string_view text) {
  std::string t = text::trim(text);
  const std::string lower = text::to_lower(t);
  for (const std::string_view phrase : kPhrases) {
    const std::size_t start = lower.rfind(phrase);
    if (start == std::string::npos) continue;
    const std::size_t end = start + phrase.size();
    if (end + kEndSlack < lower.size()) continue;
    // "thanks for watching the kids" is speech, not a credit.
    if (has_letter_or_digit(std::string_view(lower).substr(end))) continue;
    std::size_t cut = original_offset(t, start);
    while (cut > 0 && is_trailing_junk(t[cut - 1])) --cut;
    t.resize(cut);
    return t;
  }
  return t;
}

}  // namespace quorbel::transcribe
