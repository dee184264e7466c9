#include "support/http_response_writer.h"

#include <fmt/format.h>

#include <iterator>

namespace quorbel::net {

std::string response_bytes(const Response& r) {
  constexpr std::string_view kClose = "Connection: close\r\n";
  std::size_t size = 64 + r.body.size() + (r.close ? kClose.size() : 0);
  for (const HeaderField& h : r.headers) size += h.name.size() + h.value.size() + 4;
  std::string out;
  out.reserve(size);
  auto to = std::back_inserter(out);
  fmt::format_to(to, "HTTP/1.1 {} {}\r\n", r.status, r.reason);
  for (const HeaderField& h : r.headers) {
    out.append(h.name).append(": ").append(h.value).append("\r\n");
  }
  fmt::format_to(to, "Content-Length: {}\r\n", r.body.size());
  if (r.close) out += kClose;
  out += "\r\n";
  out += r.body;
  return out;
}

}  // namespace quorbel::net
