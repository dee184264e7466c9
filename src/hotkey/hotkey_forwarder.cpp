/*
 * Pulls events one at a time from the service, logs each with the two ids it is compared against,
 * and hands the sink whatever map_hotkey_event makes of it. The loop keeps nothing between events,
 * so the mapping depends only on the event and the ids read for it.
 */
#include "hotkey/hotkey_forwarder.h"

#include <fmt/format.h>

#include "support/log.h"

namespace quorbel::hotkey {

namespace {

constexpr std::string_view kTarget = "merlisk::hotkey";

std::string event_text(const platform::HotkeyEvent& ev) {
  return fmt::format("HotkeyEvent {{ id: {}, state: {} }}", ev.id,
                     ev.state == platform::HotkeyState::Pressed ? "Pressed" : "Released");
}

}  // namespace

std::optional<HotkeyPress> map_hotkey_event(const platform::HotkeyEvent& ev,
                                            std::uint32_t push_to_talk_id,
                                            std::uint32_t toggle_id) {
  const bool pressed = ev.state == platform::HotkeyState::Pressed;
  // When both hotkeys share an id this branch takes the event, so the toggle never fires: with
  // both ids 7, a press of 7 gives PushToTalkDown.
  if (ev.id == push_to_talk_id) {
    return pressed ? HotkeyPress::PushToTalkDown : HotkeyPress::PushToTalkUp;
  }
  if (pressed && ev.id == toggle_id) return HotkeyPress::ToggleDown;
  return std::nullopt;
}

void hotkey_forwarder(std::shared_ptr<platform::Hotkeys> service, HotkeySink sink,
                      std::shared_ptr<const HotkeyIds> ids, std::stop_token stop) {
  log::info(kTarget, "hotkey forwarder thread started");
  while (!stop.stop_requested()) {
    Result<platform::HotkeyEvent> next = service->next_event();
    if (!next.ok()) return;  // the service has shut down
    const platform::HotkeyEvent ev = *next;
    // Read once per event, so the log line shows the very ids the mapping uses even if a rebind
    // lands in between.
    const std::uint32_t ptt_id = ids->push_to_talk();
    const std::uint32_t toggle_id = ids->toggle();
    log::info(kTarget, "raw global hotkey event",
              {log::display("ev", event_text(ev)), {"ptt_id", ptt_id}, {"toggle_id", toggle_id}});
    const auto press = map_hotkey_event(ev, ptt_id, toggle_id);
    if (!press) continue;
    // The stop is checked again because it may have been requested while next_event waited; that
    // press is then dropped.
    if (stop.stop_requested() || !sink(*press)) return;  // stopping, or the receiver is gone
  }
}

}  // namespace quorbel::hotkey
