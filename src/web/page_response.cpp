/*
 * Turns an asset lookup into a page's response; the policy is set before the lookup, so the 404
 * answer carries it as well.
 */
#include "web/page_response.h"

namespace quorbel::web {

PageResponse serve_page(const AssetTable& table, std::string_view request_path) {
  PageResponse out;
  out.content_security_policy = std::string(kContentSecurityPolicy);
  auto asset = table.lookup(request_path);
  if (!asset) {
    out.status = 404;
    out.content_type = "text/plain";
    out.body = "not found";
    return out;
  }
  out.content_type = std::move(asset->mime_type);
  out.body = std::move(asset->bytes);
  return out;
}

}  // namespace quorbel::web
