/*
 * Passes named events with JSON payloads to the listeners that pages have registered under their
 * window's label. From page_opening to page_ready a label's events are queued instead; page_ready
 * then sends the queue through the same delivery, to that label alone. One mutex guards the
 * listeners, the queues and the id counter. It is released before the sink is called, so a sink
 * may call back into the bus.
 */
#include "web/event_bus.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace quorbel::web {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

namespace {

// Events held for one label; the 257th pushes out the first.
constexpr std::size_t kMaxHeld = 256;

Status invalid_name(std::string_view event) {
  return error("invalid event name `" + std::string(event) +
               "`: only alphanumeric, '-', '/', ':' and '_' are permitted");
}

}  // namespace

EventBus::EventBus(PageSink sink) : sink_(std::move(sink)) {}

Result<std::uint64_t> EventBus::listen(const std::string& label, const std::string& event,
                                       std::uint64_t callback) {
  if (!valid_event_name(event)) return invalid_name(event).error();
  std::lock_guard lock(mu_);
  const std::uint64_t id = next_id_++;
  listeners_.push_back({id, label, event, callback});
  return id;
}

void EventBus::unlisten(const std::string& label, std::uint64_t id) {
  std::lock_guard lock(mu_);
  // Both must match, so a window cannot remove another window's listener by its id.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.label == label; });
}

void EventBus::window_closed(const std::string& label) {
  std::lock_guard lock(mu_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.label == label; });
  // Without the queue, a late page_ready for this label finds nothing and does nothing.
  held_.erase(label);
}

void EventBus::page_opening(const std::string& label) {
  std::lock_guard lock(mu_);
  // A page loading again (after its web process ended) registers its listeners anew.
  std::erase_if(listeners_, [&](const Listener& l) { return l.label == label; });
  // Creates the entry if there is none. Its mere presence, even empty, marks the label as loading;
  // events left from an earlier load are dropped.
  held_[label].clear();
}

void EventBus::page_ready(const std::string& label) {
  std::deque<Held> held;
  {
    std::lock_guard lock(mu_);
    auto it = held_.find(label);
    if (it == held_.end()) return;
    // The queue is taken out and its entry erased before sending, or deliver would queue the
    // events again. deliver also locks the mutex itself, so it must be called after this block.
    held = std::move(it->second);
    held_.erase(it);
  }
  // (An event emitted while these go out reaches the page as well, perhaps before them.)
  for (const Held& h : held) (void)deliver(&label, h.event, h.payload_json);
}

Status EventBus::emit(std::string_view event, std::string_view payload_json) {
  return deliver(nullptr, event, payload_json);
}

Status EventBus::emit_to(std::string_view label, std::string_view event,
                         std::string_view payload_json) {
  const std::string target(label);
  return deliver(&target, event, payload_json);
}

// A null `only_label` means every label. Success says the event was valid, not that anyone was
// listening.
Status EventBus::deliver(const std::string* only_label, std::string_view event,
                         std::string_view payload_json) {
  if (!valid_event_name(event)) return invalid_name(event);
  // The payload is pasted into the message as text, so anything but whole JSON would break the
  // message around it.
  if (!nlohmann::json::accept(payload_json)) return error("event payload is not JSON");

  // Copies, since the list may change once the lock is released. A listener removed in that moment
  // can still be called once more.
  std::vector<Listener> targets;
  {
    std::lock_guard lock(mu_);
    for (auto& [label, held] : held_) {
      if (only_label && label != *only_label) continue;
      // A page that never says it is ready must not make the queue grow for ever: the
      // oldest go first (the ticks of a long recording, say).
      if (held.size() == kMaxHeld) held.pop_front();
      held.push_back({std::string(event), std::string(payload_json)});
    }
    for (const auto& l : listeners_) {
      // Labels still loading are skipped: they got the event in their queue above and would
      // otherwise receive it twice.
      if (l.event == event && (!only_label || l.label == *only_label) && !held_.contains(l.label))
        targets.push_back(l);
    }
  }
  // The payload goes out as the emitter wrote it.
  const std::string head = "{\"event\":" + nlohmann::json(std::string(event)).dump() + ",\"id\":";
  // Listener 7 of "tick" with payload {"n":1} receives {"event":"tick","id":7,"payload":{"n":1}}.
  for (const auto& l : targets) {
    sink_(l.label, l.callback,
          head + std::to_string(l.id) + ",\"payload\":" + std::string(payload_json) + "}");
  }
  return ok_status();
}

std::size_t EventBus::listener_count(std::string_view label, std::string_view event) const {
  std::lock_guard lock(mu_);
  return static_cast<std::size_t>(
      std::count_if(listeners_.begin(), listeners_.end(),
                    [&](const Listener& l) { return l.label == label && l.event == event; }));
}

std::vector<std::pair<std::string, std::string>> EventBus::listeners() const {
  std::lock_guard lock(mu_);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& l : listeners_) out.emplace_back(l.label, l.event);
  return out;
}

}  // namespace quorbel::web
