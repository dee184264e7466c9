// The remote-control command line: `quorbel --dictate toggle|press|release` hands one
// hotkey action to the running copy and ends, so a desktop whose own key bindings run
// commands (and no portal binds the hotkeys) can drive dictation. In the running copy
// press and release are the push-to-talk hotkey going down and up and toggle is the toggle
// hotkey, sent to the orchestrator as the hotkey forwarder sends them.
//
// Threads: remote_dictation_of is pure; on_second_launch runs on the main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/app_handle.h"
#include "hotkey/hotkey_forwarder.h"
#include "platform/single_instance.h"
#include "support/result.h"

namespace quorbel::app {

inline constexpr std::string_view kDictateFlag = "--dictate";

// The action a command line asks for: nullopt when it has no "--dictate"; an error (the
// line the program prints) when the flag's value is missing or not one of the three.
Result<std::optional<hotkey::HotkeyPress>> remote_dictation_of(
    const std::vector<std::string>& argv);

// The first copy's answer to a later launch: a remote dictation goes to the orchestrator
// (logged; dropped with a warning while no orchestrator runs yet) and no window is shown;
// any other launch brings the main window forward.
void on_second_launch(const AppHandle& app, const platform::Launch& launch);

}  // namespace quorbel::app
