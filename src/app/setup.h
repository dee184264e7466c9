// The set-up step the framework runs once, on the main thread, when the event loop is
// ready and before any window exists. An error ends the program.
#pragma once

#include "framework/app_handle.h"
#include "support/result.h"

namespace quorbel::app {

Status setup_app(AppHandle& app);

}  // namespace quorbel::app
