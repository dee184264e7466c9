#include "orchestrator/orchestrator_handle.h"

#include "hotkey/hotkey_registry.h"

namespace quorbel::orchestrator {

void rebind_hotkeys_task(const AppHandle& app, std::string_view push_to_talk,
                         std::string_view toggle) {
  auto handle = app.try_state<OrchestratorHandle>();
  if (!handle || !handle->hotkey_ids) return;
  hotkey::rebind(app, push_to_talk, toggle, *handle->hotkey_ids);
}

}  // namespace quorbel::orchestrator
