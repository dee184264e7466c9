// The second registered state object: what lets commands and the main thread reach the
// dictation orchestrator. Made by the orchestrator's start; registered once the dictation
// threads run, so code that looks it up earlier finds nothing and does nothing.
//
// Threads: the channel and the ids are thread-safe; the handle itself is immutable.
// rebind_hotkeys_task runs on the main thread, the only user of the registry.
#pragma once

#include <memory>
#include <string_view>

#include "hotkey/hotkey_ids.h"
#include "hotkey/hotkey_registry.h"
#include "orchestrator/dictation_event.h"
#include "support/channel.h"

namespace quorbel::orchestrator {

struct OrchestratorHandle {
  // The sending end of the orchestrator's channel.
  ChannelPtr<DictationEvent> sender;
  // The ids of the registered push-to-talk and toggle hotkeys, shared with the forwarder.
  std::shared_ptr<hotkey::HotkeyIds> hotkey_ids;
  // The hotkey service with the two registered hotkeys.
  std::shared_ptr<hotkey::HotkeyRegistrySlot> hotkey_registry;
};

// Registers the saved hotkey texts again through the handle's registry and shared ids;
// does nothing on a handle without them. Failures are logged by the hotkey code, not
// returned.
void rebind_hotkeys_task(const OrchestratorHandle& handle, std::string_view push_to_talk,
                         std::string_view toggle);

}  // namespace quorbel::orchestrator
