// The meeting-window detector: a thread that watches the titles of the visible windows
// for video calls, suggests recording them and stops a recording when the call's window
// goes away. This build does not have it yet: starting it only says so in the log.
//
// Threads: start_meeting_detector is called once, on the main thread, by the set-up step.
#pragma once

#include "framework/app_handle.h"

namespace quorbel::detector {

// Starts the detector thread and returns at once.
void start_meeting_detector(const AppHandle& app);

}  // namespace quorbel::detector
