/*
 * Opens files so that each write lands at their current end.
 */
#include "support/append_file.h"

#include <fcntl.h>

namespace quorbel {

UniqueFd open_for_append(const std::filesystem::path& path) {
  return UniqueFd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644));
}

}  // namespace quorbel
