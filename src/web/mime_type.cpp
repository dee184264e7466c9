/*
 * Maps a path to a content type by looking up its lower-cased extension in a fixed table.
 */
#include "web/mime_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace quorbel::web {

std::string_view mime_type_for(std::string_view path) {
  // The returned views point at string literals, so they stay valid for the whole run.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes{{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"ico", "image/vnd.microsoft.icon"},
  }};
  // Directories are cut off first, so a dot in one is not taken for an extension: "v1.2/readme"
  // has none.
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // Only the part after the last dot counts, in any case: "app.min.JS" gives "js".
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace quorbel::web
