/*
 * Each builder collects from the application handle the services and callbacks one feature needs,
 * in the member order of the struct it returns. The callbacks capture their own copy of the
 * handle, so they don't depend on the caller's reference. The last two functions look up the
 * registered OrchestratorHandle on every call.
 */
#include "commands/dictation_deps.h"

#include <string>
#include <utility>

#include "framework/service_threads.h"
#include "orchestrator/orchestrator_handle.h"
#include "sounds/sound_cue.h"
#include "windows/windows.h"

namespace quorbel::commands {

Result<std::shared_ptr<state::AppState>> audio_state(const AppHandle& app) {
  // The shared pointer keeps the state alive for its holder; upload_deps takes only a reference,
  // so callers must hold this result until the upload ends.
  auto state = app.try_state<state::AppState>();
  if (!state) return error(std::string(kStateMissing));
  return state;
}

transcribe::UploadDeps upload_deps(const AppHandle& app, state::AppState& state,
                                   const auth::BackendClient& backend) {
  return {state, backend, app.clock(), app.events()};
}

transcribe::DictationDeps dictation_deps(const AppHandle& app, state::AppState& state,
                                         const auth::BackendClient& backend) {
  // The results of opening windows are discarded, so a failure there never reaches the worker.
  return {state,
          backend,
          app.keyboard(),
          app.clock(),
          app.events(),
          sounds::CuePlayer(app.spawner(), app.audio_output(), app.clock()),
          [app] { windows::hide_indicator(app); },
          [app] { (void)windows::open_settings_view(app); }};
}

orchestrator::OrchestratorDeps orchestrator_deps(const AppHandle& app,
                                                 std::filesystem::path settings_path) {
  // Show comes before hide; both callbacks have the same shape, so a swap could compile unnoticed.
  return {app.audio_input(),
          app.audio_output(),
          app.clock(),
          std::move(settings_path),
          app.events(),
          [app] { (void)windows::show_indicator(app); },
          [app] { windows::hide_indicator(app); }};
}

hotkey::HotkeyDeps hotkey_deps(const AppHandle& app) {
  return {[app] { return app.create_hotkeys(); },
          [app](std::string name, std::function<void(std::stop_token)> body,
                std::function<void()> wake) {
            // The thread body gets a handle as well, which the adapter drops, passing on only the
            // stop token.
            return service_threads(app).start(
                app, std::move(name),
                [body = std::move(body)](AppHandle, std::stop_token stop) { body(stop); },
                std::move(wake));
          }};
}

void rebind_hotkeys_task(const AppHandle& app, std::string_view push_to_talk,
                         std::string_view toggle) {
  if (auto handle = app.try_state<orchestrator::OrchestratorHandle>()) {
    orchestrator::rebind_hotkeys_task(*handle, push_to_talk, toggle);
  }
}

bool send_dictation_event(const AppHandle& app, orchestrator::DictationEvent event) {
  auto handle = app.try_state<orchestrator::OrchestratorHandle>();
  // Tested left to right, so a null handle or an empty sender gives false before send is reached.
  return handle && handle->sender && handle->sender->send(event);
}

}  // namespace quorbel::commands
