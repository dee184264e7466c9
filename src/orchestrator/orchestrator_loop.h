// The start of dictation: the orchestrator's channel, the two hotkeys and the threads
// that turn key presses into recordings. This build registers the hotkeys and runs the
// hotkey forwarder; the orchestrator thread that would take the forwarded events is not
// built yet, so the events wait in the channel.
//
// Threads: start_orchestrator runs on the main thread (the hotkey service is made there).
#pragma once

#include "framework/app_handle.h"
#include "ipc/orchestrator_handle.h"
#include "support/result.h"

namespace quorbel::orchestrator {

// Reads settings.json beside the registered AppState (the defaults when it cannot be
// read), creates the channel, registers the push-to-talk and toggle hotkeys (unparsable
// texts fall back to PageUp and PageDown; a failed registration is logged) and starts
// the hotkey forwarder. Fails when AppState is not registered or the hotkey service
// cannot be created; then no thread is started.
Result<ipc::OrchestratorHandle> start_orchestrator(const AppHandle& app);

}  // namespace quorbel::orchestrator
