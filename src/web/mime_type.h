// Content types of the served assets, by file extension.
//
// Threads: pure function.
#pragma once

#include <string_view>

namespace quorbel::web {

// "text/html", "text/javascript" (module scripts included), "text/css", the image types
// the pages may use; "application/octet-stream" for anything else.
std::string_view mime_type_for(std::string_view path);

}  // namespace quorbel::web
