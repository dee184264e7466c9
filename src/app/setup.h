// The set-up step the framework runs once, on the main thread, when the event loop is
// ready and before any window exists. An error ends the program. The long-lived threads
// it starts belong to the application's ServiceThreads (framework/service_threads.h); the
// short helpers run on the task pool.
#pragma once

#include "framework/app_handle.h"
#include "support/result.h"

namespace quorbel::app {

Status setup_app(AppHandle& app);

}  // namespace quorbel::app
