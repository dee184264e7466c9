/*
 * Feeds the entries from `history_list` to the pure statistics functions with a fixed window size
 * for each command, so a page's window size is changed through the constants here.
 */
#include "language/word_stats_commands.h"

#include "language/word_stats.h"

namespace quorbel::language {

namespace {
constexpr std::uint64_t kVocabularyWindow = 1000;
constexpr std::uint64_t kFillerWindow = 2000;
}  // namespace

records::VocabularyStats cmd_vocabulary(const history::HistoryStore& store) {
  return vocabulary_stats(history::history_list(store), kVocabularyWindow);
}

std::vector<records::FillerTimelinePoint> cmd_filler_timeline(const history::HistoryStore& store) {
  return filler_timeline(history::history_list(store), kFillerWindow);
}

}  // namespace quorbel::language
