// The hotkey forwarder: the thread that turns the service's presses and releases into
// dictation events on the orchestrator's channel. Both ids are read afresh for every
// event, so a rebind takes effect at the next one.
//
// Threads: the body of one thread of its own; it ends when the service's event stream
// ends or the channel is closed.
#pragma once

#include <memory>
#include <optional>

#include "hotkey/hotkey_ids.h"
#include "orchestrator/dictation_event.h"
#include "platform/hotkeys.h"
#include "support/channel.h"

namespace quorbel::hotkey {

// The event a hotkey event stands for, push-to-talk checked first: its release gives
// CtrlWinRelease, its press CtrlWinPress; a toggle press gives SpacePressWhileCtrlWinHeld;
// anything else (a toggle release, an unknown id) nothing.
std::optional<orchestrator::DictationEvent> map_hotkey_event(const platform::HotkeyEvent& ev,
                                                             std::uint32_t push_to_talk_id,
                                                             std::uint32_t toggle_id);

void hotkey_forwarder(std::shared_ptr<platform::Hotkeys> service,
                      ChannelPtr<orchestrator::DictationEvent> sender,
                      std::shared_ptr<const HotkeyIds> ids);

}  // namespace quorbel::hotkey
