// The ids of the two hotkeys that are currently meant to be registered: push-to-talk
// and toggle. One instance is shared (std::shared_ptr) by the orchestrator handle, the
// hotkey forwarder and `rebind`: the main thread writes it when the hotkeys are bound
// again, the forwarder reads both ids afresh for every hotkey event.
//
// Thread-safe: each id is one atomic 32-bit word, written and read without a lock. The
// pair is not updated as a unit; an event that arrives between the two writes of `set`
// is compared against the new push-to-talk id and the old toggle id, which is harmless.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorbel::hotkey {

class HotkeyIds {
 public:
  HotkeyIds(std::uint32_t push_to_talk, std::uint32_t toggle)
      : push_to_talk_(push_to_talk), toggle_(toggle) {}
  HotkeyIds(const HotkeyIds&) = delete;
  HotkeyIds& operator=(const HotkeyIds&) = delete;

  std::uint32_t push_to_talk() const { return push_to_talk_.load(std::memory_order_relaxed); }
  std::uint32_t toggle() const { return toggle_.load(std::memory_order_relaxed); }

  // Writes push-to-talk first, then toggle.
  void set(std::uint32_t push_to_talk, std::uint32_t toggle) {
    push_to_talk_.store(push_to_talk, std::memory_order_relaxed);
    toggle_.store(toggle, std::memory_order_relaxed);
  }

 private:
  std::atomic<std::uint32_t> push_to_talk_;
  std::atomic<std::uint32_t> toggle_;
};

}  // namespace quorbel::hotkey
