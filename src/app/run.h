// The process: logging, the web-view profile, the framework with its plugins, the set-up
// step and the event loop. Only Quit ends the program; termination signals are taken as
// Quit, so the log is flushed either way.
#pragma once

#include <functional>
#include <memory>

#include "app/desktop_backend.h"
#include "app/setup.h"
#include "framework/app.h"
#include "platform/desktop.h"

namespace quorbel::app {

// The framework builder as the program wires it: single instance with the second-launch
// callback, then the shell, updater, process, autostart and dialog plugins, then the
// set-up step with `setup`.
AppBuilder program_builder(const AppHandle& handle, SetupOptions setup = {});

// Starts the program; returns the process's exit status once the event loop has ended.
// Flags: "--exit-when-running" chooses Quit as soon as the loop runs (for timing start-up);
// "--dictate toggle|press|release" hands that action to the running copy and returns 0, or
// 1 with one line on stderr when no copy runs, 2 for a bad value (app/remote_dictation.h).
// `prepare`, when given, sees the handle on the desktop layer before the framework is
// built (the end-to-end tests register their sign-in configuration there).
// `make_desktop`, when given, makes the desktop layer in place of make_desktop_backend
// (the test programs run the whole program on the in-process fakes through it).
// `setup` goes to the set-up step (the end-to-end tests name their fake backend there).
using PrepareApp = std::function<void(const AppHandle&)>;
using MakeDesktop = std::function<Result<std::unique_ptr<DesktopBackend>>()>;
int run(int argc, char** argv, const PrepareApp& prepare = {}, const MakeDesktop& make_desktop = {},
        const SetupOptions& setup = {});

// The run-event rule: an exit request is prevented unless quit was requested; every other
// event is ignored.
void on_run_event(bool quit_requested, platform::RunEvent& event);

}  // namespace quorbel::app
