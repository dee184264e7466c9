// The meeting-window detector: a thread that watches the titles of the visible windows
// for video calls, suggests recording them and stops a recording when the call's window
// goes away. This build does not have it yet: starting it only says so in the log.
//
// Threads: meeting_detector_thread is the body of a service thread of its own.
#pragma once

#include <stop_token>

#include "framework/app_handle.h"

namespace quorbel::detector {

void meeting_detector_thread(AppHandle app, std::stop_token stop);

}  // namespace quorbel::detector
