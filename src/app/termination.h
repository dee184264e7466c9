// Requests from outside to end the program (termination.cpp: SIGTERM, SIGINT and SIGHUP;
// windows/termination.cpp: the console's control events: Ctrl+C, Ctrl+Break, its window
// closed, the session's log-off and shut-down). Each ends the program as Quit does.
#pragma once

#include "app/desktop_backend.h"
#include "framework/app_handle.h"
#include "support/result.h"

namespace quorbel::app {

// Takes the requests from now on and keeps them for the watcher; called first in the
// program, before any thread exists.
void catch_termination_requests();

// Starts the service thread that waits for a request and chooses Quit on `backend`; a
// request that came before it started is taken at once.
Status watch_termination(DesktopBackend& backend, const AppHandle& app);

}  // namespace quorbel::app
