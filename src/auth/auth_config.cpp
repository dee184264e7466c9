#include "auth/auth_config.h"

#include <cstdlib>

#include "support/text.h"

namespace quorbel::auth {

namespace {

void take(std::string_view variable, std::string& into) {
  // A value that is not text cannot be an address or a key: the built-in one stays.
  const char* value = std::getenv(std::string(variable).c_str());
  if (value != nullptr && text::is_valid_utf8(value)) into = value;
}

}  // namespace

AuthConfig auth_config_from_environment() {
  AuthConfig config;
  take(kAuthUrlVariable, config.auth_base_url);
  take(kAuthKeyVariable, config.auth_api_key);
  return config;
}

}  // namespace quorbel::auth
