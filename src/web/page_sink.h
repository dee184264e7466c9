// How the native side reaches a page: call the callback number `callback` that the page
// registered, in the window `label`, with a JSON message. The host behind it (web view
// or test harness) does the delivery.
//
// Threads: a sink must accept calls from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quorbel::web {

using PageSink = std::function<void(const std::string& label, std::uint64_t callback,
                                    const std::string& message_json)>;

}  // namespace quorbel::web
