/*
 * Narrows the history in two steps: one picks pointers to usable entries, the other copies their
 * text into a sample that no longer depends on them.
 */
#include "language/coach_sample.h"

#include <fmt/format.h>

#include "support/text.h"

namespace quorbel::language {

std::vector<const records::Entry*> coach_candidates(const std::vector<records::Entry>& entries) {
  std::vector<const records::Entry*> candidates;
  for (const records::Entry& entry : entries) {
    if (!entry.error && entry.word_count >= 3) candidates.push_back(&entry);
  }
  return candidates;
}

CoachSample build_coach_sample(const std::vector<const records::Entry*>& candidates) {
  CoachSample sample;
  std::size_t budget = kCoachSampleLines;
  std::uint64_t number = 0;
  for (const records::Entry* entry : candidates) {
    if (budget == 0) break;
    ++number;
    const std::string trimmed = text::trim(entry->text);
    const std::string line = fmt::format("[{}] {}\n", number, trimmed);
    // Checked before anything is added, so text, corpus and totals cover the same transcripts. At
    // 13,990 bytes a 10-byte line still fits; an 11-byte one ends the sample.
    if (sample.text.size() + line.size() > kCoachSampleBytes) break;
    sample.text += line;
    sample.corpus += trimmed;
    sample.corpus += ' ';
    sample.words += entry->word_count;
    ++sample.transcripts;
    // Checked after adding, so the total may overshoot: 1,990 words plus a 50-word entry gives
    // 2,040.
    if (sample.words >= kCoachSampleWords) break;
    --budget;
  }
  return sample;
}

}  // namespace quorbel::language
