// What the dictation features are given, built from the application handle: the
// transcription worker's and the upload commands' dependencies, the orchestrator's and the
// hotkeys'. The command table and the set-up step build them; the features below never see
// the handle. The window callbacks post their work to the main thread.
//
// Threads: every builder may be called from any thread; what it builds refers to `app`'s
// facilities and to the given state and client, which must outlive it.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "auth/backend_client.h"
#include "framework/app_handle.h"
#include "hotkey/hotkey_registry.h"
#include "orchestrator/orchestrator_loop.h"
#include "state/app_state.h"
#include "support/result.h"
#include "transcribe/dictation_worker.h"
#include "transcribe/upload.h"

namespace quorbel::commands {

// The upload commands' answer when the program has not registered its AppState.
inline constexpr std::string_view kStateMissing =
    "state not managed: AppState must be registered before sending audio";

// The registered AppState, for the upload commands, which look it up in their task;
// kStateMissing when there is none.
Result<std::shared_ptr<state::AppState>> audio_state(const AppHandle& app);

transcribe::UploadDeps upload_deps(const AppHandle& app, state::AppState& state,
                                   const auth::BackendClient& backend);

transcribe::DictationDeps dictation_deps(const AppHandle& app, state::AppState& state,
                                         const auth::BackendClient& backend);

orchestrator::OrchestratorDeps orchestrator_deps(const AppHandle& app,
                                                 std::filesystem::path settings_path);

// The hotkey service from the desktop, and the application's service threads.
hotkey::HotkeyDeps hotkey_deps(const AppHandle& app);

// Binds the saved hotkey texts again through the registered OrchestratorHandle; nothing
// while none is registered. Main thread only.
void rebind_hotkeys_task(const AppHandle& app, std::string_view push_to_talk,
                         std::string_view toggle);

// Hands `event` to the running dictation, as a hotkey or a click would; false while dictation
// is not running (no OrchestratorHandle registered yet, or its channel closed).
bool send_dictation_event(const AppHandle& app, orchestrator::DictationEvent event);

}  // namespace quorbel::commands
