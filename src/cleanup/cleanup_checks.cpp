/*
 * Judges a model's answer by its text alone. strip_preamble cuts the leading lines that are not
 * transcript; looks_like_reply and word_overlap_ratio then compare what is left with the dictated
 * words. The phrase tables are matched as plain prefixes of lower-cased text, so their entries
 * must be in lower case and their punctuation and trailing blanks count.
 */
#include "cleanup/cleanup_checks.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "language/word_stats.h"
#include "support/text.h"

namespace quorbel::cleanup {
namespace {

constexpr std::string_view kPreambleOpenings[] = {
    "here's the ",  "here is the ",     "here's your ", "here is your ",
    "i'd be happy", "i'd love to help", "sure,",        "sure!",
    "of course,",   "of course!",       "certainly,",   "certainly!",
    "absolutely,",  "absolutely!",      "polished:",    "polished text:",
};

// The blank or mark after short words matters: with a bare "yes" or "no", dictation opening with
// "yesterday" or "nobody" would read as a reply.
constexpr std::string_view kReplyOpeners[] = {
    "yes,",         "yes ",           "yes.",          "no,",       "no ",        "no.",
    "sure,",        "sure!",          "sure.",         "of course", "certainly",  "absolutely",
    "i'd be happy", "great question", "good question", "as an ai",  "i can help", "i'll help",
    "let me help",  "here's",         "here is",       "based on",  "to answer",
};

// The fillers the model was told to drop; they do not count against its answer.
constexpr std::string_view kFillers[] = {"um",  "uh",  "er",  "ah",  "mm",  "umm", "uhh",
                                         "uhm", "err", "ahh", "hmm", "mhm", "like"};

// In bytes, the colon included, so that a long sentence which happens to end in a colon is kept.
constexpr std::size_t kLabelLineMax = 59;

bool starts_with_any(std::string_view s, std::span<const std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return s.starts_with(p); });
}

// Returns a view into `s`, empty when there is nothing but white space.
std::string_view trim_start(std::string_view s) {
  for (const text::CodePoint cp : text::CodePoints(s)) {
    if (!text::is_white_space(cp.value)) return s.substr(cp.offset);
  }
  return {};
}

bool is_preamble_line(std::string_view line) {
  const std::string t = text::trim(line);
  // A blank line counts as preamble, so the empty line a model puts after "Sure!" goes with it.
  if (t.empty()) return true;
  if (t.size() <= kLabelLineMax && t.back() == ':') return true;
  return starts_with_any(text::to_lower(t), kPreambleOpenings);
}

bool opens_like_reply(std::string_view s) {
  return starts_with_any(text::to_lower(trim_start(s)), kReplyOpeners);
}

bool is_filler(std::string_view word) {
  return std::find(std::begin(kFillers), std::end(kFillers), word) != std::end(kFillers);
}

}  // namespace

// "Sure!", a blank line and "Hello." come out as "Hello.". A reply whose single line opens with
// such a phrase leaves an empty string.
std::string strip_preamble(std::string_view reply) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = reply.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(reply.substr(start));
      break;
    }
    lines.push_back(reply.substr(start, lf - start));
    start = lf + 1;
  }
  std::size_t first = 0;
  while (first < 2 && first < lines.size() && is_preamble_line(lines[first])) ++first;

  std::string rest;
  // Line breaks inside the remaining text survive; only its two ends are trimmed.
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) rest += '\n';
    rest += lines[i];
  }
  return text::trim(rest);
}

bool looks_like_reply(std::string_view transcript, std::string_view cleaned) {
  return opens_like_reply(cleaned) && !opens_like_reply(transcript);
}

float word_overlap_ratio(std::string_view transcript, std::string_view cleaned) {
  std::vector<std::string> words = language::split_words(text::to_lower(transcript));
  std::erase_if(words, [](const std::string& w) { return is_filler(w); });
  // Also keeps the division below from having a zero divisor.
  if (words.empty()) return 1.0f;

  std::unordered_map<std::string, std::size_t> available;
  // A count per word, not a set, so that dropped repetitions show.
  for (std::string& w : language::split_words(text::to_lower(cleaned))) ++available[std::move(w)];

  std::size_t matched = 0;
  for (const std::string& w : words) {
    auto it = available.find(w);
    // Each match uses up one occurrence: "the cat the dog" against "the cat dog" finds 3 of 4
    // words, 0.75. Word order is not compared, and extra words in the cleaned text cost nothing.
    if (it != available.end() && it->second > 0) {
      --it->second;
      ++matched;
    }
  }
  return static_cast<float>(matched) / static_cast<float>(words.size());
}

}  // namespace quorbel::cleanup
