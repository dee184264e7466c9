// A page's call as every desktop layer receives it: the message text the page's bridge
// posts ({cmd, args, resolve, reject}), and the answer that goes back to one of its two
// numbered callbacks.
//
// Threads: any.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web_view.h"

namespace quorbel::platform {

// The call `text` asks for, none when it is not one. `origin` is what the host is told:
// the program's origin when the message came from one of its own pages, else empty. A
// success answer goes to the resolve callback (a body that is not JSON as null), a
// failure to the reject callback as a JSON string.
std::optional<PageCall> parse_page_call(
    std::string_view text, std::string label, std::string origin,
    std::function<void(std::uint64_t callback, std::string message_json)> deliver);

}  // namespace quorbel::platform
