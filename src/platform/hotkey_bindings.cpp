/*
 * Matches raw key and modifier changes against a table of bindings and turns them into hotkey
 * events. Each held id also has a binding, which is why removal and clearing touch both
 * containers.
 */
#include "platform/hotkey_bindings.h"

#include <fmt/format.h>

#include <iterator>

namespace quorbel::platform {

Status not_a_hotkey_key(std::uint32_t key_code) {
  return error(fmt::format("key code {:#x} is not a hotkey key", key_code));
}

Status HotkeyBindings::check_free(std::uint32_t id, HotkeyCombo combo) const {
  if (bindings_.count(id)) return error("hotkey id already registered");
  for (const auto& [_, b] : bindings_) {
    if (b.combo == combo) return error("hotkey already registered");
  }
  return {};
}

// An id already present keeps its old binding, as emplace does not overwrite; check_free() tells
// beforehand.
void HotkeyBindings::add(std::uint32_t id, Binding binding) { bindings_.emplace(id, binding); }

Status HotkeyBindings::remove(std::uint32_t id) {
  if (bindings_.erase(id) == 0) return error("hotkey not registered");
  held_.erase(id);
  return {};
}

void HotkeyBindings::clear() {
  bindings_.clear();
  held_.clear();
}

std::optional<HotkeyEvent> HotkeyBindings::press(std::uint32_t key, std::uint32_t modifiers) {
  for (const auto& [id, b] : bindings_) {
    if (b.key != key || b.combo.modifiers != modifiers) continue;
    // The insert fails for an id already held, so a repeat yields no event.
    if (!held_.insert(id).second) return std::nullopt;
    return HotkeyEvent{id, HotkeyState::Pressed};
  }
  return std::nullopt;
}

std::vector<HotkeyEvent> HotkeyBindings::release_key(std::uint32_t key) {
  std::vector<HotkeyEvent> released;
  for (const auto& [id, b] : bindings_) {
    // Erasing succeeds only for a held id, so a combination already let go through
    // release_without() is not reported twice.
    if (b.key == key && held_.erase(id)) released.push_back({id, HotkeyState::Released});
  }
  return released;
}

std::vector<HotkeyEvent> HotkeyBindings::release_without(std::uint32_t modifiers_down) {
  std::vector<HotkeyEvent> released;
  for (auto it = held_.begin(); it != held_.end();) {
    // Needing Shift and Control (3) with only Control (2) down leaves 3 & ~2 = 1, so the
    // combination is released.
    if ((bindings_.at(*it).combo.modifiers & ~modifiers_down) == 0) {
      ++it;
      continue;
    }
    released.push_back({*it, HotkeyState::Released});
    it = held_.erase(it);
  }
  return released;
}

}  // namespace quorbel::platform
