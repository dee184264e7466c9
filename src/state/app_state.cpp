/*
 * Builds the shared state from the settings path and offers short operations on it, which take a
 * single field's lock and release it on return.
 */
#include "state/app_state.h"

#include <algorithm>

namespace quorbel::state {

std::filesystem::path history_path(const std::filesystem::path& settings_path) {
  auto parent = settings_path.parent_path();
  if (parent.empty()) return "history.json";
  return parent / "history.json";
}

// `path` is moved from first, so the history path is derived from the member `settings_path`,
// which is declared, and so initialised, before `history_store`.
AppState::AppState(std::filesystem::path path)
    : settings_path(std::move(path)),
      history_store(history::history_load(history_path(settings_path), kHistoryCapacity)) {}

void bounded_cache_insert(AppState& state, std::uint64_t id, RetryAudio audio) {
  auto cache = state.retry_audio.lock();
  if (cache->size() >= kRetryAudioLimit) {
    // The map is unordered, so the smallest id has to be searched for.
    auto oldest = std::min_element(cache->begin(), cache->end(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
    cache->erase(oldest);
  }
  (*cache)[id] = std::move(audio);
}

bool cmd_meeting_active(AppState& state) {
  auto meeting = state.active_meeting.lock();
  // An engaged optional may still hold a null pointer, which counts as no meeting.
  return meeting->has_value() && **meeting != nullptr;
}

std::optional<std::string> cmd_get_meeting_suggestion(AppState& state) {
  // The copy is made before the temporary guard unlocks.
  return *state.meeting_suggestion.lock();
}

void cmd_dismiss_meeting_suggestion(AppState& state) { state.meeting_suggestion.lock()->reset(); }

}  // namespace quorbel::state
