// The caption bridge: the local HTTP listener on 127.0.0.1 through which the companion
// browser extension sends live captions and call state and reads the auto-record
// setting. This build does not have it yet: starting it only says so in the log.
//
// Threads: start_meet_bridge is called once, on the main thread, by the set-up step.
#pragma once

#include "framework/app_handle.h"

namespace quorbel::bridge {

// Starts the listener thread and returns at once.
void start_meet_bridge(const AppHandle& app);

}  // namespace quorbel::bridge
