#include "auth/backend_url.h"

#include <cstdlib>
#include <string>

#include "support/text.h"

namespace quorbel::auth {

std::string backend_base_url() {
  // A value that is not text cannot be an address, so the built-in one is used instead.
  const char* value = std::getenv(std::string(kBackendUrlVariable).c_str());
  if (value != nullptr && text::is_valid_utf8(value)) return value;
  return std::string(kBuiltInBackendUrl);
}

}  // namespace quorbel::auth
