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

std::optional<orchestrator::DictationEvent> map_hotkey_event(const platform::HotkeyEvent& ev,
                                                             std::uint32_t push_to_talk_id,
                                                             std::uint32_t toggle_id) {
  using orchestrator::DictationEvent;
  const bool pressed = ev.state == platform::HotkeyState::Pressed;
  if (ev.id == push_to_talk_id) {
    return pressed ? DictationEvent::CtrlWinPress : DictationEvent::CtrlWinRelease;
  }
  if (pressed && ev.id == toggle_id) return DictationEvent::SpacePressWhileCtrlWinHeld;
  return std::nullopt;
}

void hotkey_forwarder(std::shared_ptr<platform::Hotkeys> service,
                      ChannelPtr<orchestrator::DictationEvent> sender,
                      std::shared_ptr<const HotkeyIds> ids) {
  log::info(kTarget, "hotkey forwarder thread started");
  while (true) {
    Result<platform::HotkeyEvent> next = service->next_event();
    if (!next.ok()) return;  // the service has shut down
    const platform::HotkeyEvent ev = *next;
    const std::uint32_t ptt_id = ids->push_to_talk();
    const std::uint32_t toggle_id = ids->toggle();
    log::info(kTarget, "raw global hotkey event",
              {log::display("ev", event_text(ev)), {"ptt_id", ptt_id}, {"toggle_id", toggle_id}});
    const auto event = map_hotkey_event(ev, ptt_id, toggle_id);
    if (!event) continue;
    if (!sender->send(*event)) return;  // the orchestrator is gone
  }
}

}  // namespace quorbel::hotkey
