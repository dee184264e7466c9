/*
 * Joins the given state and backend with the application's clock and events for the daily coach.
 */
#include "commands/language_deps.h"

namespace quorbel::commands {

language::DailyCoachDeps daily_coach_deps(const AppHandle& app, const state::AppState& state,
                                          const auth::BackendClient& backend) {
  return {state, app.clock(), backend, app.events()};
}

}  // namespace quorbel::commands
