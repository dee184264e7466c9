// The meeting-window detector: a thread that watches the titles of the visible windows
// for the meeting window of a video call. When one shows up while nothing records, it
// suggests recording (the pending suggestion in AppState, the main window brought
// forward, "meeting-detected" to the pages); when a recording runs and the meeting
// window, once seen during it, stays away for six polls in a row, it stops the
// recording. It never starts a recording itself.
//
// What one poll does, by whether a meeting window was found (W) and whether a recording
// runs (R):
//   W  R            armed set; misses 0; no suggestion
//   W  not R        misses 0; armed cleared; suggest (see suggest_meeting in the source)
//   no R, armed     misses + 1; at 6 the recording stops (misses 0, armed cleared)
//   no R, unarmed   nothing changes
//   no not R        suggested and armed cleared; misses 0
//
// Threads: meeting_window_detector is the body of a thread of its own; detector_poll
// belongs to that thread (DetectorState is not shared). is_meeting_title is pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

#include "framework/page_events.h"
#include "platform/clock.h"
#include "platform/window_titles.h"
#include "state/app_state.h"

namespace quorbel::detector {

inline constexpr std::chrono::milliseconds kPollInterval{8000};
inline constexpr std::uint32_t kAutoStopMisses = 6;

// Whether the title is a video call's meeting window (compared in Unicode lower case).
bool is_meeting_title(std::string_view title);

// What the detector uses.
struct DetectorDeps {
  platform::WindowTitles& window_titles;
  platform::Clock& clock;
  std::shared_ptr<state::AppState> state;
  PageEvents events;
  // Brings the main window forward with its suggestion; its failure is not the detector's.
  std::function<void()> open_history_window;
};

// What the thread keeps between polls.
struct DetectorState {
  // The meeting window now present has been handled: no further suggestion until a poll
  // sees no meeting window while nothing records.
  bool suggested = false;
  // A meeting window has been seen during the running recording.
  bool armed = false;
  // Polls in a row without a meeting window while armed.
  std::uint32_t misses = 0;

  bool operator==(const DetectorState&) const = default;
};

// One poll: the titles, then the table above.
void detector_poll(const DetectorDeps& deps, DetectorState& state);

// The thread body: sleeps the poll interval before every poll, the first included, and
// returns as soon as `stop` is requested.
void meeting_window_detector(const DetectorDeps& deps, std::stop_token stop);

}  // namespace quorbel::detector
