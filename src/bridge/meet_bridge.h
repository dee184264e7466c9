// The caption bridge: the local HTTP listener on 127.0.0.1 through which the companion
// browser extension sends live captions and call state and reads the auto-record
// setting. This build does not have it yet: starting it only says so in the log.
//
// Threads: meet_bridge_thread is the body of a service thread of its own.
#pragma once

#include <stop_token>

#include "framework/app_handle.h"

namespace quorbel::bridge {

void meet_bridge_thread(AppHandle app, std::stop_token stop);

}  // namespace quorbel::bridge
