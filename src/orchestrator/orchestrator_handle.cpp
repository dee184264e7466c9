/*
 * Passes new hotkey texts to hotkey::rebind; both pointers are checked first because the call
 * dereferences them.
 */
#include "orchestrator/orchestrator_handle.h"

namespace quorbel::orchestrator {

void rebind_hotkeys_task(const OrchestratorHandle& handle, std::string_view push_to_talk,
                         std::string_view toggle) {
  if (!handle.hotkey_ids || !handle.hotkey_registry) return;
  hotkey::rebind(*handle.hotkey_registry, push_to_talk, toggle, *handle.hotkey_ids);
}

}  // namespace quorbel::orchestrator
