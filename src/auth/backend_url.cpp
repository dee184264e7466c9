#include "auth/backend_url.h"

#include <cstdlib>
#include <string>

#include "support/text.h"

namespace quorbel::auth {

std::string backend_base_url_from(const char* value) {
  // A value that is not text cannot be an address, so the built-in one is used instead.
  if (value != nullptr && text::is_valid_utf8(value)) return value;
  return std::string(kBuiltInBackendUrl);
}

std::string backend_base_url() {
  return backend_base_url_from(std::getenv(std::string(kBackendUrlVariable).c_str()));
}

}  // namespace quorbel::auth
