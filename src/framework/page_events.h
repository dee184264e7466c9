// What a feature uses to tell the pages something happened: one event with a JSON payload
// text, sent to every window's page. A feature holds one of these instead of the whole
// application, so its tests can read what it sent.
//
// Threads: emit may be called from any thread when the sink allows it (the program's does).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quorbel {

class PageEvents {
 public:
  using Sink = std::function<Status(std::string_view event, std::string payload_json)>;

  explicit PageEvents(Sink sink) : sink_(std::move(sink)) {}

  Status emit(std::string_view event, std::string payload_json) const {
    return sink_(event, std::move(payload_json));
  }

 private:
  Sink sink_;
};

}  // namespace quorbel
