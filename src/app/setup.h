// The set-up step the framework runs once, on the main thread, when the event loop is
// ready and before any window exists. An error ends the program. The long-lived threads
// it starts belong to the application's ServiceThreads (framework/service_threads.h); the
// short helpers run on the task pool.
#pragma once

#include <optional>
#include <string>

#include "auth/auth_config.h"
#include "framework/app_handle.h"
#include "support/result.h"

namespace quorbel::app {

// What the set-up step would otherwise take from the process environment. The test
// programs point the program at their own fake backend through it.
struct SetupOptions {
  // The backend's base address; none: the one the environment names (MERLISK_BACKEND_URL,
  // else the built-in one; auth/backend_url.h), read once, now.
  std::optional<std::string> backend_base;
  // The sign-in service's configuration; none: the one the environment names
  // (auth/auth_config.h). Its session_ended is the set-up step's own.
  std::optional<auth::AuthConfig> auth;
};

Status setup_app(AppHandle& app, const SetupOptions& options = {});

}  // namespace quorbel::app
