#include "bridge/http_response.h"

#include <algorithm>
#include <array>
#include <span>

#include "support/http_response_writer.h"
#include "support/http_status.h"

namespace quorbel::bridge {

std::string_view reason_phrase(int status) {
  // The statuses the bridge answers with, under the names the extension has always been
  // sent (413 by its name before RFC 9110); any other number has been named "OK".
  constexpr int kAnswered[] = {200, 204, 400, 403, 404, 413, 500};
  if (std::ranges::find(kAnswered, status) == std::end(kAnswered)) return "OK";
  return http::former_reason_phrase(status);
}

std::string http_response_bytes(int status, std::string_view body,
                                std::optional<std::string_view> allow_origin) {
  const std::array<net::HeaderField, 6> headers{{
      {"Access-Control-Allow-Origin", allow_origin.value_or("")},
      {"Vary", "Origin"},
      {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
      {"Access-Control-Allow-Headers", "content-type"},
      {"Access-Control-Allow-Private-Network", "true"},
      {"Content-Type", "application/json"},
  }};
  // Without an allowed origin the answer has no Access-Control-Allow-Origin line at all.
  const std::span<const net::HeaderField> lines =
      allow_origin ? std::span(headers) : std::span(headers).subspan(1);
  return net::response_bytes(
      {.status = status, .reason = reason_phrase(status), .headers = lines, .body = body});
}

}  // namespace quorbel::bridge
