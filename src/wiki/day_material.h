// The raw material of one local day for the wiki: the day's successful dictations,
// newest first, then the notes of the meetings that started that day, newest first.
// Built afresh on every call; nothing is stored.
//
// Threads: any thread. The history is copied under its own lock; meeting files are read
// without one, so a meeting being written at that moment may be skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/history_records.h"
#include "records/meeting_records.h"
#include "state/app_state.h"

namespace quorbel::wiki {

// The stored meetings (meeting_list, meeting_load) that started in [start_ms, end_ms)
// and could be loaded, newest first.
std::vector<records::Meeting> meetings_started_between(const std::filesystem::path& meetings_dir,
                                                       std::int64_t start_ms, std::int64_t end_ms);

// The material text of `date` from these entries (newest first) and meetings (newest
// first); "" when the date names no day.
std::string day_context_text(const std::vector<records::Entry>& entries,
                             const std::filesystem::path& meetings_dir, std::string_view date);

// The same over `state`'s history and the meetings folder beside its settings.
std::string day_context_text(const state::AppState& state, std::string_view date);

}  // namespace quorbel::wiki
