/*
 * Turns simulated presses and releases into a queue of events that next_event() blocks on. Hotkeys
 * are looked up by combination and reported by id, so registration keeps both unique. A condition
 * variable wakes the reader for a new event or for shut_down(), which is final.
 */
#include "fake_platform/fake_hotkeys.h"

namespace quorbel::platform {

Status FakeHotkeys::register_hotkey(std::uint32_t id, HotkeyCombo combo) {
  std::lock_guard lock(mu_);
  if (fail_) return error(*fail_);
  if (registered_.count(id)) return error("hotkey id already registered");
  for (const auto& [_, c] : registered_) {
    if (c == combo) return error("hotkey already registered");
  }
  registered_.emplace(id, combo);
  return {};
}

Status FakeHotkeys::unregister_hotkey(std::uint32_t id) {
  std::lock_guard lock(mu_);
  if (registered_.erase(id) == 0) return error("hotkey not registered");
  // Forgets the pressed state without queueing a Released event, so the same id registered again
  // starts out not held.
  held_.erase(id);
  return {};
}

Result<HotkeyEvent> FakeHotkeys::next_event() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !events_.empty() || shut_; });
  // Like the real service, a shut-down one delivers nothing it still had queued.
  if (shut_) return error("hotkey service closed");
  HotkeyEvent e = events_.front();
  events_.pop_front();
  return e;
}

bool FakeHotkeys::press(HotkeyCombo combo) {
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, c] : registered_) {
      if (c != combo) continue;
      // The insert succeeds only on the first press: press, press, release queues one Pressed and
      // one Released. A repeat still returns true, since the combination is registered.
      if (held_.insert(id).second) events_.push_back({id, HotkeyState::Pressed});
      cv_.notify_all();
      return true;
    }
  }
  return false;
}

bool FakeHotkeys::release(HotkeyCombo combo) {
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, c] : registered_) {
      if (c != combo) continue;
      if (held_.erase(id)) events_.push_back({id, HotkeyState::Released});
      cv_.notify_all();
      return true;
    }
  }
  return false;
}

void FakeHotkeys::fail_registrations(std::optional<std::string> e) {
  std::lock_guard lock(mu_);
  fail_ = std::move(e);
}

void FakeHotkeys::shut_down() {
  {
    std::lock_guard lock(mu_);
    shut_ = true;
  }
  cv_.notify_all();
}

std::map<std::uint32_t, HotkeyCombo> FakeHotkeys::registered() const {
  std::lock_guard lock(mu_);
  return registered_;
}

}  // namespace quorbel::platform
