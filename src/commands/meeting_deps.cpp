/*
 * Builds the dependency bundles of the recorder, the bridge and the detector from what is
 * registered on the application handle, and runs the meeting commands through the same handle.
 * Lookups are made anew on each call, so a missing state shows up at that moment as an error, an
 * empty result or no action. Only building the recorder's dependencies creates the recorder set;
 * the quit and resume paths look for an existing one and leave the handle as it was.
 */
#include "commands/meeting_deps.h"

#include <utility>

#include "meeting_recorder/regenerate_notes.h"
#include "windows/windows.h"

namespace quorbel::commands {

std::shared_ptr<meeting::MeetingRecorders> meeting_recorders(const AppHandle& app) {
  if (auto r = app.try_state<meeting::MeetingRecorders>()) return r;
  (void)app.manage(std::make_shared<meeting::MeetingRecorders>());  // the first registration stays
  // Looked up again instead of returning the object just made: when two threads both miss above,
  // one registration loses, and both callers must end up sharing the winner.
  return app.try_state<meeting::MeetingRecorders>();
}

std::optional<meeting::RecorderDeps> recorder_deps(const AppHandle& app) {
  auto state = app.try_state<state::AppState>();
  auto backend = app.try_state<auth::BackendClient>();
  if (!state || !backend) return std::nullopt;
  // The events hold the application, and with it everything registered (the backend client
  // among it), for as long as a recorder's thread keeps its copy.
  return meeting::RecorderDeps{app.audio_input(), app.clock(), app.events(),
                               std::move(state),  *backend,    meeting_recorders(app)};
}

bridge::BridgeDeps bridge_deps(const AppHandle& app, std::shared_ptr<state::AppState> state) {
  // The callback keeps its own copy of the handle because it can be called after this function has
  // returned. It passes no language.
  return bridge::BridgeDeps{std::move(state), app.events(),
                            [app] { return start_meeting(app, std::nullopt); }};
}

detector::DetectorDeps detector_deps(const AppHandle& app, std::shared_ptr<state::AppState> state) {
  return detector::DetectorDeps{app.window_titles(), app.clock(), std::move(state), app.events(),
                                [app] { (void)windows::open_history_window(app); }};
}

Status start_meeting(const AppHandle& app, const std::optional<std::string>& language) {
  const auto deps = recorder_deps(app);
  if (!deps) return error(std::string(kRecorderStateMissing));
  return meeting::cmd_start_meeting(*deps, language);
}

void stop_meeting(const AppHandle& app) {
  if (auto state = app.try_state<state::AppState>()) meeting::cmd_stop_meeting(*state);
}

Result<records::Meeting> regenerate_notes(const AppHandle& app, const auth::BackendClient& backend,
                                          const std::string& id) {
  auto state = app.try_state<state::AppState>();
  if (!state) return error(std::string(kNotesStateMissing));
  // Only the settings path is taken from the state, so notes can be made again without a recorder
  // set.
  return meeting::cmd_regenerate_notes(state->settings_path, backend, id);
}

bool finish_meetings_at_quit(const AppHandle& app, std::chrono::milliseconds bound) {
  auto recorders = app.try_state<meeting::MeetingRecorders>();
  if (!recorders) return true;  // no meeting was ever started
  auto state = app.try_state<state::AppState>();
  if (!state) {
    // A recorder runs only once AppState is registered, so none can be running.
    recorders->quit();
    return true;
  }
  return meeting::finish_meetings_at_quit(*recorders, *state, bound);
}

void resume_meetings(const AppHandle& app) {
  if (auto recorders = app.try_state<meeting::MeetingRecorders>()) recorders->resume();
}

}  // namespace quorbel::commands
