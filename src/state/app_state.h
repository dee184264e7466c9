// The single shared state of the process, registered with the framework at set-up and
// reached by commands and threads: the settings path (fixed), the history store (locks
// itself), the kept audio of failed dictations, the running meeting's stop handle, the
// pending meeting suggestion and the live captions.
//
// Threads: each changing field sits behind its own lock, reached only through lock().
// Hold at most one of these locks at a time and only to read or change its field (copy or
// take out what you need): never while taking another one, touching files, the network or
// waiting on a channel. With no nesting there is no lock order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "history/history_store.h"
#include "state/live_captions.h"
#include "state/meeting_handle.h"

namespace quorbel::state {

// A value behind its own mutex. lock() gives a guard through which the value is reached.
template <class T>
class Guarded {
 public:
  class Locked {
   public:
    T& operator*() { return value_; }
    T* operator->() { return &value_; }

   private:
    friend class Guarded;
    Locked(std::mutex& mu, T& value) : lock_(mu), value_(value) {}
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  Guarded() = default;
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Locked lock() { return Locked(mu_, value_); }

 private:
  std::mutex mu_;
  T value_{};  // guarded by mu_
};

// The kept audio of one failed dictation.
struct RetryAudio {
  std::vector<std::uint8_t> wav;
  std::string prompt;
  std::uint64_t duration_ms = 0;

  bool operator==(const RetryAudio&) const = default;
};

inline constexpr std::size_t kRetryAudioLimit = 10;
inline constexpr std::size_t kHistoryCapacity = 500;

// history.json beside settings.json; the bare relative "history.json" when the settings
// path has no parent folder.
std::filesystem::path history_path(const std::filesystem::path& settings_path);

class AppState {
 public:
  // Loads the history store from the history path (capacity 500); cannot fail.
  explicit AppState(std::filesystem::path settings_path);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  static std::shared_ptr<AppState> create(std::filesystem::path settings_path) {
    return std::make_shared<AppState>(std::move(settings_path));
  }

  const std::filesystem::path settings_path;
  const std::shared_ptr<history::HistoryStore> history_store;
  // By history entry id; at most ten (see bounded_cache_insert).
  Guarded<std::unordered_map<std::uint64_t, RetryAudio>> retry_audio;
  // Set exactly while a meeting recording runs.
  Guarded<std::optional<std::shared_ptr<state::MeetingHandle>>> active_meeting;
  // The title of a detected meeting window, until dismissed or a recording starts.
  Guarded<std::optional<std::string>> meeting_suggestion;
  // The recording meeting's captions: opened by its start, taken by its recorder when it
  // is stopped.
  Guarded<state::LiveCaptions> live_captions;
};

// Keeps the audio of a failed dictation for a retry. With ten or more entries kept, the
// one with the smallest id (the oldest failure) goes first; an entry with the same id is
// replaced.
void bounded_cache_insert(AppState& state, std::uint64_t id, RetryAudio audio);

// Whether a meeting recording runs.
bool cmd_meeting_active(AppState& state);

// The pending meeting suggestion, left in place.
std::optional<std::string> cmd_get_meeting_suggestion(AppState& state);
void cmd_dismiss_meeting_suggestion(AppState& state);

}  // namespace quorbel::state
