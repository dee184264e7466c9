#include "bridge/http_response.h"

#include <fmt/format.h>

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
  std::string out;
  out.reserve(320 + body.size());
  fmt::format_to(std::back_inserter(out), "HTTP/1.1 {} {}\r\n", status, reason_phrase(status));
  if (allow_origin) fmt::format_to(std::back_inserter(out), "Access-Control-Allow-Origin: {}\r\n", *allow_origin);
  out +=
      "Vary: Origin\r\n"
      "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
      "Access-Control-Allow-Headers: content-type\r\n"
      "Access-Control-Allow-Private-Network: true\r\n"
      "Content-Type: application/json\r\n";
  fmt::format_to(std::back_inserter(out), "Content-Length: {}\r\nConnection: close\r\n\r\n",
                 body.size());
  out += body;
  return out;
}

}  // namespace quorbel::bridge
