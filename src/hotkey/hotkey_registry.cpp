/*
 * Parses the two hotkey texts, registers them with the service and keeps three places in step: the
 * service's registrations, the registry in the slot and the shared ids. init_on_main_thread builds
 * all three and starts the forwarder; rebind replaces them later through the slot, leaving the
 * service and the thread running. A refused registration does not stop either path.
 */
#include "hotkey/hotkey_registry.h"

#include <fmt/format.h>

#include <string>

#include "hotkey/hotkey_forwarder.h"
#include "support/log.h"

namespace quorbel::hotkey {

namespace {

constexpr std::string_view kTarget = "merlisk::hotkey";

// Registers one hotkey and logs the outcome with the text as the user wrote it.
void register_logged(platform::Hotkeys& service, const Hotkey& hk, std::string_view text,
                     std::string_view ok_message, std::string_view fail_message) {
  // A failure ends in the log, so the caller goes on to the other hotkey and both ids stay in use.
  Status s = service.register_hotkey(hk.id(), hk.combo());
  if (s.ok()) {
    log::info(kTarget, fmt::format("{}{}", ok_message, text));
  } else {
    log::error(kTarget, fmt::format("{}{}", fail_message, text), {{"e", s.error_text()}});
  }
}

}  // namespace

void HotkeyRegistrySlot::set(HotkeyRegistry registry) {
  std::optional<HotkeyRegistry> old;
  {
    std::lock_guard lock(mu_);
    // The move leaves a moved-from registry behind, which the next line overwrites before the lock
    // is released.
    old = std::move(registry_);
    registry_ = std::move(registry);
  }
  // `old` is dropped here, outside the lock, releasing its service.
}

Result<std::shared_ptr<HotkeyIds>> init_on_main_thread(const HotkeyDeps& deps,
                                                       HotkeyRegistrySlot& slot,
                                                       std::string_view push_to_talk_text,
                                                       std::string_view toggle_text,
                                                       HotkeySink sink) {
  Result<std::shared_ptr<platform::Hotkeys>> created = deps.create_hotkeys();
  if (!created.ok()) return created.error();
  std::shared_ptr<platform::Hotkeys> service = std::move(*created);

  const Hotkey ptt = parse_push_to_talk(push_to_talk_text);
  const Hotkey toggle = parse_toggle(toggle_text);
  register_logged(*service, ptt, push_to_talk_text,
                  "registered PTT hotkey: ", "failed to register PTT hotkey ");
  register_logged(*service, toggle, toggle_text,
                  "registered toggle hotkey: ", "failed to register toggle hotkey ");

  // The caller gets the writable pointer and the forwarder a const view of the same object, which
  // is how ids written by a later rebind reach the running thread.
  auto ids = std::make_shared<HotkeyIds>(ptt.id(), toggle.id());
  // Both callbacks hold the service by shared_ptr, so it stays alive for the thread even if the
  // slot drops its registry first.
  Status started = deps.start_service(
      "hotkey forwarder",
      [service, sink = std::move(sink), ids = std::shared_ptr<const HotkeyIds>(ids)](
          std::stop_token stop) { hotkey_forwarder(service, sink, ids, stop); },
      // next_event waits on the desktop, out of the stop token's reach.
      [service] { service->shut_down(); });
  if (!started) {
    service->shut_down();
    return started.error();
  }
  // Stored only once the thread has started; after a failed start the slot keeps what it held
  // before.
  slot.set(HotkeyRegistry{service, ptt, toggle});
  return ids;
}

void rebind(HotkeyRegistrySlot& slot, std::string_view push_to_talk_text,
            std::string_view toggle_text, HotkeyIds& ids) {
  // The old hotkeys are released before the new ones are registered, so a save that keeps one text
  // or swaps the two does not collide with its own earlier registrations.
  const bool found = slot.with([&](HotkeyRegistry& reg) {
    // Failures here mean the hotkey was not registered to begin with.
    (void)reg.manager->unregister_hotkey(reg.push_to_talk.id());
    (void)reg.manager->unregister_hotkey(reg.toggle.id());

    const Hotkey ptt = parse_push_to_talk(push_to_talk_text);
    const Hotkey toggle = parse_toggle(toggle_text);
    register_logged(*reg.manager, ptt, push_to_talk_text, "rebind: PTT -> ",
                    "rebind: failed to register PTT ");
    register_logged(*reg.manager, toggle, toggle_text, "rebind: toggle -> ",
                    "rebind: failed to register toggle ");

    // Stored even when registration failed, so the next rebind tries to unregister an id the
    // service may not hold; that is why its result is ignored above.
    reg.push_to_talk = ptt;
    reg.toggle = toggle;
    ids.set(ptt.id(), toggle.id());
  });
  if (!found) log::error(kTarget, "rebind called before init_on_main_thread");
}

}  // namespace quorbel::hotkey
