#include "orchestrator/orchestrator_loop.h"

#include <memory>

#include "hotkey/hotkey_registry.h"
#include "ipc/app_state.h"
#include "records/settings.h"
#include "support/channel.h"
#include "support/log.h"

namespace quorbel::orchestrator {

Result<ipc::OrchestratorHandle> start_orchestrator(const AppHandle& app) {
  auto state = app.try_state<ipc::AppState>();
  if (!state) return error("state not managed: AppState must be registered before the orchestrator starts");
  Settings settings = load_settings(state->settings_path).value_or(default_settings());

  auto channel = make_channel<DictationEvent>();
  auto ids = hotkey::init_on_main_thread(app, settings.hotkey_push_to_talk, settings.hotkey_toggle, channel);
  if (!ids) return ids.error();

  log::debug("merlisk::orchestrator", "dictation orchestrator is not available in this build");
  return ipc::OrchestratorHandle{channel, *ids};
}

}  // namespace quorbel::orchestrator
