// The wiki ingest's dependencies, taken from the running application: for the on-demand
// command and the daily thread.
#pragma once

#include "auth/backend_client.h"
#include "framework/app_handle.h"
#include "state/app_state.h"
#include "wiki/daily_wiki_ingest.h"

namespace quorbel::commands {

// `state` and `backend` must outlive what is built (the registered ones do).
wiki::IngestDeps wiki_ingest_deps(const AppHandle& app, const state::AppState& state,
                                  const auth::BackendClient& backend);

}  // namespace quorbel::commands
