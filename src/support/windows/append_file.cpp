#include "support/append_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace quorbel {

// A descriptor of the C runtime, which UniqueFd and write_all use on Windows; binary,
// so that the bytes go out as written.
UniqueFd open_for_append(const std::filesystem::path& path) {
  return UniqueFd(::_wopen(path.c_str(),
                           _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE));
}

}  // namespace quorbel
