// The statistics commands of the pages: the vocabulary figures with windows of 1,000
// words and the filler timeline with windows of 2,000, both over the whole history.
// Computed afresh on every call from a copy of the entries; thread-safe.
#pragma once

#include <vector>

#include "history/history_store.h"
#include "records/stats_records.h"

namespace quorbel::language {

records::VocabularyStats cmd_vocabulary(const history::HistoryStore& store);

std::vector<records::FillerTimelinePoint> cmd_filler_timeline(const history::HistoryStore& store);

}  // namespace quorbel::language
