// The second registered state object: what lets commands and the main thread reach the
// dictation orchestrator. Made by the orchestrator's start; registered once the dictation
// threads run, so code that looks it up earlier finds nothing and does nothing.
//
// Threads: the channel and the ids are thread-safe; the handle itself is immutable.
#pragma once

#include <memory>

#include "hotkey/hotkey_ids.h"
#include "orchestrator/dictation_event.h"
#include "support/channel.h"

namespace quorbel::ipc {

struct OrchestratorHandle {
  // The sending end of the orchestrator's channel.
  ChannelPtr<orchestrator::DictationEvent> sender;
  // The ids of the registered push-to-talk and toggle hotkeys, shared with the forwarder.
  std::shared_ptr<hotkey::HotkeyIds> hotkey_ids;
};

}  // namespace quorbel::ipc
