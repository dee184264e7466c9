/*
 * Sets environment variables through POSIX setenv, where 1 means overwrite.
 */
#include "app/environment.h"

#include <cstdlib>

namespace quorbel::app {

void set_environment_path(const char* name, const std::filesystem::path& value) {
  ::setenv(name, value.c_str(), 1);
}

}  // namespace quorbel::app
