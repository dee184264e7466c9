// The part of the history the coach grades: the newest usable transcripts (error-free,
// three words or more), numbered "[1] ...", at most 60 lines and 14,000 bytes, ending
// with the first transcript that brings the word total to 2,000 or more. The limits
// bound the request whatever the size of the history.
//
// Threads: pure functions over the caller's copy of the entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/history_records.h"

namespace quorbel::language {

inline constexpr std::size_t kCoachSampleLines = 60;
inline constexpr std::size_t kCoachSampleBytes = 14'000;
inline constexpr std::uint64_t kCoachSampleWords = 2'000;

struct CoachSample {
  std::string text;    // "[n] <trimmed text>\n" per transcript: the user message's body
  std::string corpus;  // each trimmed text followed by one space: what fillers are counted in
  std::uint64_t transcripts = 0;
  std::uint64_t words = 0;  // the included entries' stored word counts
};

// The entries without an error and with a word count of 3 or more, in the given order
// (newest first). The pointers refer into `entries`.
std::vector<const records::Entry*> coach_candidates(const std::vector<records::Entry>& entries);

// The sample of the candidates, in their order. A line that would take the text past
// 14,000 bytes ends the sample, however short a later one is.
CoachSample build_coach_sample(const std::vector<const records::Entry*>& candidates);

}  // namespace quorbel::language
