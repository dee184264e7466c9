// Events from the back end to the pages. A page listens with a callback number; every
// emitted event reaches each matching listener, whichever window it lives in, as the
// message {"event": name, "id": listener id, "payload": payload}.
//
// A page that is opening has not registered its listeners yet, so what is sent to it
// then would be lost (the view a new window is to show, for one). From page_opening()
// until the page says page_ready(), events that could reach that window are held, in
// order, and handed to its listeners once it is ready; other windows get them at once.
//
// Threads: every call may be made from any thread; the sink is called outside the lock,
// in listener registration order.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"
#include "web/page_sink.h"

namespace quorbel::web {

// Event names are non-empty and use only letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name);

class EventBus {
 public:
  explicit EventBus(PageSink sink);

  // Registers a listener of `label`'s page; returns its id.
  Result<std::uint64_t> listen(const std::string& label, const std::string& event,
                               std::uint64_t callback);
  // Removes the listener; an unknown id is ignored.
  void unlisten(const std::string& label, std::uint64_t id);
  // A window closed: its page, listeners and held events are gone.
  void window_closed(const std::string& label);
  // A page starts loading in the window: its old listeners go, and events for it are
  // held until page_ready().
  void page_opening(const std::string& label);
  // The page's listeners are in place: the held events go to them, in the order sent.
  // A window that is not opening is left alone.
  void page_ready(const std::string& label);

  // The payload must be JSON text. Fails on an invalid name or payload.
  Status emit(std::string_view event, std::string_view payload_json);
  Status emit_to(std::string_view label, std::string_view event, std::string_view payload_json);

  std::size_t listener_count(std::string_view label, std::string_view event) const;
  // (label, event) of every listener, in registration order.
  std::vector<std::pair<std::string, std::string>> listeners() const;

 private:
  struct Held {
    std::string event;
    std::string payload_json;
  };
  struct Listener {
    std::uint64_t id;
    std::string label;
    std::string event;
    std::uint64_t callback;
  };

  Status deliver(const std::string* only_label, std::string_view event,
                 std::string_view payload_json);

  PageSink sink_;
  mutable std::mutex mu_;
  std::vector<Listener> listeners_;  // guarded by mu_
  std::uint64_t next_id_ = 1;        // guarded by mu_
  // Opening windows and what waits for them.
  std::map<std::string, std::deque<Held>, std::less<>> held_;  // guarded by mu_
};

}  // namespace quorbel::web
