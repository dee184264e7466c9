// The two dictation hotkeys as registered with the system: created from the settings'
// texts at start-up, bound again after every settings save, and turned into presses
// for a sink by the forwarder thread.
//
// The registry (the hotkey service with the two current hotkeys) belongs to the main
// thread: init_on_main_thread and rebind run there only, as the service needs its window
// on that thread. Its slot is owned by whoever starts the hotkeys (the orchestrator's
// handle in the program), so rebind finds what init_on_main_thread stored. The ids the
// forwarder compares against live in the shared, thread-safe `HotkeyIds`.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "hotkey/hotkey.h"
#include "hotkey/hotkey_forwarder.h"
#include "hotkey/hotkey_ids.h"
#include "platform/hotkeys.h"
#include "platform/platform.h"
#include "support/result.h"

namespace quorbel::hotkey {

struct HotkeyRegistry {
  std::shared_ptr<platform::Hotkeys> manager;
  Hotkey push_to_talk;
  Hotkey toggle;
};

// Where the registry lives from init_on_main_thread on; empty before. Dropping a
// registry releases its service and with it the registrations.
class HotkeyRegistrySlot {
 public:
  void set(HotkeyRegistry registry);
  // Runs `f` on the registry; false (and `f` not called) while the slot is empty.
  template <class F>
  bool with(F&& f) {
    std::lock_guard lock(mu_);
    if (!registry_) return false;
    f(*registry_);
    return true;
  }

 private:
  std::mutex mu_;  // only the main thread takes it; kept so misuse stays defined
  std::optional<HotkeyRegistry> registry_;  // guarded by mu_
};

// Starts `body` as a long-lived thread of the application (framework/service_threads.h),
// named `name` in the log; stopping the services requests the body's stop, then runs
// `wake` to unblock a body that waits out of the stop token's reach. Fails when the
// thread cannot be started or the services have stopped.
using ServiceStarter = std::function<Status(
    std::string name, std::function<void(std::stop_token)> body, std::function<void()> wake)>;

// What starting the hotkeys uses: the desktop's hotkey service and the service threads;
// both are set.
struct HotkeyDeps {
  platform::HotkeysFactory create_hotkeys;
  ServiceStarter start_service;
};

// Creates the hotkey service, registers both hotkeys (unparsable texts fall back to
// PageUp / PageDown; a failed registration is logged and its id kept), stores the
// registry in `slot` and starts the forwarder, which hands its presses to `sink`, as a
// service thread: stopping the services shuts the hotkey service down and joins the
// forwarder. Fails when the service cannot be created (then nothing is registered) or the
// forwarder cannot start (then the service is shut down and not stored); no thread runs
// after a failure.
Result<std::shared_ptr<HotkeyIds>> init_on_main_thread(const HotkeyDeps& deps,
                                                       HotkeyRegistrySlot& slot,
                                                       std::string_view push_to_talk_text,
                                                       std::string_view toggle_text,
                                                       HotkeySink sink);

// Unregisters the current hotkeys of `slot`, registers the new texts (same fallbacks,
// failures logged) and writes their ids into `ids`, push-to-talk first. Before
// init_on_main_thread it logs an error and changes nothing.
void rebind(HotkeyRegistrySlot& slot, std::string_view push_to_talk_text,
            std::string_view toggle_text, HotkeyIds& ids);

}  // namespace quorbel::hotkey
