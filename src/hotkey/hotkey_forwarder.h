// The hotkey forwarder: the thread that turns the service's presses and releases into
// hotkey presses handed to a sink (the orchestrator's channel in the program). Both ids
// are read afresh for every event, so a rebind takes effect at the next one.
//
// Threads: the body of one service thread of its own; it ends when the service's event
// stream ends (its owner ends it with Hotkeys::shut_down), a stop is requested or the
// sink refuses a press.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "hotkey/hotkey_ids.h"
#include "platform/hotkeys.h"

namespace quorbel::hotkey {

// What a hotkey event stands for, whatever combinations the two hotkeys are bound to.
enum class HotkeyPress : std::uint8_t {
  PushToTalkDown,
  PushToTalkUp,
  ToggleDown,
};

// Takes each press in order, on the forwarder's thread; false when its receiver is gone.
using HotkeySink = std::function<bool(HotkeyPress)>;

// The press a hotkey event stands for, push-to-talk checked first: its release gives
// PushToTalkUp, its press PushToTalkDown; a toggle press gives ToggleDown; anything else
// (a toggle release, an unknown id) nothing.
std::optional<HotkeyPress> map_hotkey_event(const platform::HotkeyEvent& ev,
                                            std::uint32_t push_to_talk_id, std::uint32_t toggle_id);

// A stop is seen between events: the stopper also shuts the service down to end the wait.
void hotkey_forwarder(std::shared_ptr<platform::Hotkeys> service, HotkeySink sink,
                      std::shared_ptr<const HotkeyIds> ids, std::stop_token stop = {});

}  // namespace quorbel::hotkey
