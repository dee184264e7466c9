#include "support/update_site.h"

#include <cstdlib>

#include "support/text.h"

namespace quorbel::release {

std::optional<std::string> update_url_override() {
  const char* value = std::getenv(std::string(kUpdateUrlVariable).c_str());
  // No text names no site: the built-in addresses stay.
  if (value == nullptr || *value == '\0' || !text::is_valid_utf8(value)) return std::nullopt;
  std::string url = value;
  if (!url.ends_with('/')) url += '/';
  return url + "latest.json";
}

}  // namespace quorbel::release
