// The meeting features' dependencies, taken from the application handle: the recorder's,
// the caption bridge's and the meeting-window detector's, and the commands that reach a
// recorder through the handle (the command table, the end of the program).
//
// Threads: every call may be made from any thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/backend_client.h"
#include "bridge/bridge_routes.h"
#include "detector/meeting_detector.h"
#include "framework/app_handle.h"
#include "meeting_recorder/meeting_recorder.h"
#include "records/meeting_records.h"
#include "state/app_state.h"
#include "support/result.h"

namespace quorbel::commands {

inline constexpr std::string_view kRecorderStateMissing =
    "state not managed: AppState must be registered before recording a meeting";
inline constexpr std::string_view kNotesStateMissing =
    "state not managed: AppState must be registered before regenerating notes";

// The process's recorders, registered with the application the first time they are needed.
std::shared_ptr<meeting::MeetingRecorders> meeting_recorders(const AppHandle& app);

// The recorder's dependencies; none while AppState is not registered. The backend client
// must be registered (auth::backend_client).
std::optional<meeting::RecorderDeps> recorder_deps(const AppHandle& app);

// The bridge's and the detector's, over the registered `state`.
bridge::BridgeDeps bridge_deps(const AppHandle& app, std::shared_ptr<state::AppState> state);
detector::DetectorDeps detector_deps(const AppHandle& app, std::shared_ptr<state::AppState> state);

// meeting::cmd_start_meeting; kRecorderStateMissing while AppState is not registered.
Status start_meeting(const AppHandle& app, const std::optional<std::string>& language);
// meeting::cmd_stop_meeting; nothing while AppState is not registered.
void stop_meeting(const AppHandle& app);
// meeting::cmd_regenerate_notes; kNotesStateMissing while AppState is not registered.
Result<records::Meeting> regenerate_notes(const AppHandle& app, const auth::BackendClient& backend,
                                          const std::string& id);

// meeting::finish_meetings_at_quit; true at once when no meeting was ever started.
bool finish_meetings_at_quit(const AppHandle& app, std::chrono::milliseconds bound);
// MeetingRecorders::resume, for a process that goes on after all.
void resume_meetings(const AppHandle& app);

}  // namespace quorbel::commands
