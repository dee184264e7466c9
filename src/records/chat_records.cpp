/*
 * Gives an outgoing chat request its JSON body and adds a content type only where the caller has
 * set none.
 */
#include "records/chat_records.h"

#include <string_view>

#include "records/json_write.h"

namespace quorbel::records {

namespace {
// Only A to Z are folded, so the result does not depend on the locale; "Content-Type" matches
// "content-type", and names of different lengths never match.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
}  // namespace

void chat_request_body(http::Request& request, const ChatRequest& body) {
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (ascii_iequals(name, "content-type")) has_content_type = true;
  }
  if (!has_content_type) request.headers.emplace_back("content-type", "application/json");
  request.body = http::JsonBody{write_compact(body)};
}

}  // namespace quorbel::records
