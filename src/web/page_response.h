// What a window receives for a request of one of the program's own pages: the asset by
// the lookup rule, its content type and the pages' Content-Security-Policy.
//
// Threads: pure function over a read-only table; safe to call concurrently.
#pragma once

#include <string>
#include <string_view>

#include "web/asset_table.h"

namespace quorbel::web {

// Every page and asset is served with this policy: scripts only from the program's own
// origin (no inline scripts or handler attributes), inline styles allowed.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
    "data:; "
    "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

struct PageResponse {
  int status = 200;  // 200, or 404 when the table answers nothing
  std::string content_type;
  std::string content_security_policy;
  std::string body;
};

PageResponse serve_page(const AssetTable& table, std::string_view request_path);

}  // namespace quorbel::web
