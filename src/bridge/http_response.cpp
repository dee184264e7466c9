#include "bridge/http_response.h"

#include <array>
#include <span>

#include "support/http_response_writer.h"

namespace quorbel::bridge {

std::string_view reason_phrase(int status) {
  switch (status) {
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    default: return "OK";
  }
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
