// Word-level statistics over the dictation history: the tokenizer shared with the
// clean-up check and the coach, the filler-word counter, the vocabulary figures of the
// Insights view and the filler-rate timeline. Everything here is a pure computation over
// entries the caller copied out of the history store; nothing is cached or stored.
// Every function is thread-safe (no shared mutable state).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/coach_records.h"
#include "records/history_records.h"
#include "records/stats_records.h"

namespace quorbel::language {

// The tokens of `text` in text order: maximal runs of characters that are Alphabetic or
// Numeric in the Unicode sense; everything else separates. The text is taken as given;
// callers lower-case first where they compare words.
std::vector<std::string> split_words(std::string_view text);

// The entries the statistics accept: error-free and with a non-zero word count, in the
// order given. The pointers refer into `entries`.
std::vector<const records::Entry*> analyzable_entries(const std::vector<records::Entry>& entries);

// One filler rule: a canonical word, the phrases that count for it (one word, or two
// words separated by one space) and the advice shown beside it.
struct FillerRule {
  std::string_view canonical;
  std::span<const std::string_view> variants;
  std::string_view advice;
};

// The rules in table order; the order breaks ties between equal counts.
std::span<const FillerRule> filler_rules();

// The filler rules that occur in `text` (lower-cased and split first), with their counts,
// highest count first; equal counts keep table order. Two-word variants match on
// consecutive tokens, so punctuation between the words does not block a match.
std::vector<records::WordCount> count_fillers(std::string_view text);

// Vocabulary figures over the analyzable entries, oldest first, with windows of
// `window_words` consecutive words (0 is taken as 1).
records::VocabularyStats vocabulary_stats(const std::vector<records::Entry>& entries,
                                          std::uint64_t window_words);

// Filler counts per window of whole entries, closed once the window's stored word counts
// reach `window_words` (0 is taken as 1); an unfinished last window yields no point.
std::vector<records::FillerTimelinePoint> filler_timeline(
    const std::vector<records::Entry>& entries, std::uint64_t window_words);

// True when `word` (lower-case) is in either stop list.
bool is_stop_word(std::string_view word);

extern const std::array<std::string_view, 142> ENGLISH_STOP_WORDS;
extern const std::array<std::string_view, 82> LITHUANIAN_STOP_WORDS;

}  // namespace quorbel::language
