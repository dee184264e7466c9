#include "support/http_response_writer.h"

#include <fmt/format.h>

#include <algorithm>

namespace quorbel::net {
namespace {

char* put(char* at, std::string_view s) { return std::copy(s.begin(), s.end(), at); }

}  // namespace

std::string response_bytes(const Response& r) {
  constexpr std::string_view kLength = "Content-Length: ";
  constexpr std::string_view kClose = "Connection: close\r\n";
  const fmt::format_int status(r.status);
  const fmt::format_int length(r.body.size());
  const std::string_view status_text(status.data(), status.size());
  const std::string_view length_text(length.data(), length.size());
  std::size_t size = 9 + status_text.size() + 1 + r.reason.size() + 2 + kLength.size() +
                     length_text.size() + 2 + (r.close ? kClose.size() : 0) + 2 + r.body.size();
  for (const HeaderField& h : r.headers) size += h.name.size() + 2 + h.value.size() + 2;
  // Sized once and filled in place: the answer is written for every request.
  std::string out(size, '\0');
  char* at = out.data();
  at = put(put(put(put(put(at, "HTTP/1.1 "), status_text), " "), r.reason), "\r\n");
  for (const HeaderField& h : r.headers) at = put(put(put(put(at, h.name), ": "), h.value), "\r\n");
  at = put(put(put(at, kLength), length_text), "\r\n");
  if (r.close) at = put(at, kClose);
  put(put(at, "\r\n"), r.body);
  return out;
}

}  // namespace quorbel::net
