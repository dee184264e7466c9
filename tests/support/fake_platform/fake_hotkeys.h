// Hotkeys pressed by the test: press()/release() of a registered combination queue the
// event that next_event() returns. A press of a combination already held gives nothing
// (no auto-repeat), like the real service.
//
// Threads: everything is thread-safe.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/hotkeys.h"

namespace quorbel::platform {

class FakeHotkeys final : public Hotkeys {
 public:
  Status register_hotkey(std::uint32_t id, HotkeyCombo combo) override;
  Status unregister_hotkey(std::uint32_t id) override;
  Result<HotkeyEvent> next_event() override;
  void shut_down() override;

  // -- control face --
  // False when no registered hotkey has this combination.
  bool press(HotkeyCombo combo);
  bool release(HotkeyCombo combo);
  // Makes later registrations fail with this text (none: succeed again).
  void fail_registrations(std::optional<std::string> e);
  std::map<std::uint32_t, HotkeyCombo> registered() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::uint32_t, HotkeyCombo> registered_;  // guarded by mu_
  std::set<std::uint32_t> held_;                     // guarded by mu_
  std::deque<HotkeyEvent> events_;                   // guarded by mu_
  std::optional<std::string> fail_;                  // guarded by mu_
  bool shut_ = false;                                // guarded by mu_
};

}  // namespace quorbel::platform
