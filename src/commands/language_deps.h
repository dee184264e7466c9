// The daily coach run's dependencies, taken from the running application.
#pragma once

#include "auth/backend_client.h"
#include "framework/app_handle.h"
#include "language/daily_coach.h"
#include "state/app_state.h"

namespace quorbel::commands {

// `state` and `backend` must outlive what is built (the registered ones do).
language::DailyCoachDeps daily_coach_deps(const AppHandle& app, const state::AppState& state,
                                          const auth::BackendClient& backend);

}  // namespace quorbel::commands
