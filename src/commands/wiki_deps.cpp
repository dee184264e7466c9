/*
 * Joins the given state and backend with the application's clock and events for the ingest.
 */
#include "commands/wiki_deps.h"

namespace quorbel::commands {

wiki::IngestDeps wiki_ingest_deps(const AppHandle& app, const state::AppState& state,
                                  const auth::BackendClient& backend) {
  return {state, app.clock(), backend, app.events()};
}

}  // namespace quorbel::commands
