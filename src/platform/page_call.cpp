/*
 * Turns a page's message into a PageCall, parsing without exceptions. The answer closure keeps its
 * own copy of both callback numbers and `deliver`, so it can run after the parsed message is gone.
 */
#include "platform/page_call.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace quorbel::platform {

std::optional<PageCall> parse_page_call(
    std::string_view text, std::string label, std::string origin,
    std::function<void(std::uint64_t callback, std::string message_json)> deliver) {
  const nlohmann::json m = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // A failed parse is not an object and stops here. Each `contains` must come before its `[]`,
  // which is undefined for a missing key on a const value. Callback numbers like -1 or 1.5 are
  // refused.
  if (!m.is_object() || !m.contains("cmd") || !m["cmd"].is_string() || !m.contains("resolve") ||
      !m["resolve"].is_number_unsigned() || !m.contains("reject") ||
      !m["reject"].is_number_unsigned())
    return std::nullopt;
  const auto resolve = m["resolve"].get<std::uint64_t>();
  const auto reject = m["reject"].get<std::uint64_t>();
  return PageCall{std::move(label), std::move(origin), m["cmd"].get<std::string>(),
                  m.value("args", nlohmann::json::object()).dump(),
                  [deliver = std::move(deliver), resolve, reject](bool ok, std::string body) {
                    if (ok)
                      return deliver(resolve,
                                     nlohmann::json::accept(body) ? std::move(body) : "null");
                    // Error text may hold invalid UTF-8, on which a default dump() throws;
                    // `replace` puts U+FFFD there instead.
                    deliver(reject, nlohmann::json(body).dump(
                                        -1, ' ', false, nlohmann::json::error_handler_t::replace));
                  }};
}

}  // namespace quorbel::platform
