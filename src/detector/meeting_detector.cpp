#include "detector/meeting_detector.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "meeting_recorder/meeting_recorder.h"
#include "records/json_write.h"
#include "records/settings.h"
#include "support/log.h"
#include "support/text.h"

namespace quorbel::detector {
namespace {

constexpr std::string_view kTarget = "merlisk::detector";

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// An unreadable settings.json counts as auto-record on, so a "meet" window is then never
// suggested: the extension may already be recording that call.
bool auto_record_on(const state::AppState& state) {
  auto settings = load_settings(state.settings_path);
  return !settings.ok() || settings->auto_record_meetings;
}

void suggest_meeting(const DetectorDeps& deps, const std::string& title, DetectorState& st) {
  state::AppState& state = *deps.state;
  if (st.suggested) return;
  // Titles with "meet" may be the call the extension records by itself when
  // auto-record is on; the others are suggested whatever the setting.
  if (contains(text::to_lower(title), "meet") && auto_record_on(state)) return;
  log::info(kTarget, "meeting window detected; suggesting recording", {{"title", title}});
  *state.meeting_suggestion.lock() = title;
  if (deps.open_history_window) deps.open_history_window();
  (void)deps.events.emit("meeting-detected", records::write_compact(title));
  st.suggested = true;
}

void auto_stop(const DetectorDeps& deps) {
  log::info(kTarget, "meeting window gone; auto-stopping recording");
  (void)deps.events.emit("meeting-status", records::write_compact(meeting::kMeetingEndedStatus));
  // Takes the handle and sets its stop flag, as the stop command does; a recording that
  // was stopped meanwhile leaves nothing to take.
  meeting::cmd_stop_meeting(*deps.state);
}

}  // namespace

bool is_meeting_title(std::string_view title) {
  const std::string t = text::to_lower(title);
  return contains(t, "zoom meeting") || contains(t, "zoom webinar") ||
         std::string_view(t).starts_with("meet - ") || contains(t, "| meet - ") ||
         contains(t, "- google meet") ||
         (contains(t, "microsoft teams") && (contains(t, "meeting") || contains(t, "call"))) ||
         contains(t, "webex meeting");
}

void detector_poll(const DetectorDeps& deps, DetectorState& st) {
  // Enumeration errors are not reported: a poll that cannot list windows sees none.
  auto titles = deps.window_titles.visible_titles();
  std::optional<std::string> found;
  if (titles.ok()) {
    for (std::string& title : *titles) {
      if (is_meeting_title(title)) {
        found = std::move(title);
        break;
      }
    }
  }

  const bool recording = state::cmd_meeting_active(*deps.state);

  if (found && recording) {
    st.armed = true;
    st.misses = 0;
  } else if (found) {
    st.misses = 0;
    st.armed = false;
    suggest_meeting(deps, *found, st);
  } else if (recording) {
    // A recording during which no meeting window was ever seen is not the detector's.
    if (!st.armed) return;
    if (++st.misses >= kAutoStopMisses) {
      auto_stop(deps);
      st.misses = 0;
      st.armed = false;
    }
  } else {
    st.suggested = false;
    st.armed = false;
    st.misses = 0;
  }
}

void meeting_window_detector(const DetectorDeps& deps, std::stop_token stop) {
  DetectorState state;
  while (deps.clock.sleep_for(kPollInterval, stop)) detector_poll(deps, state);
}

}  // namespace quorbel::detector
