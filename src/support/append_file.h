// Opening a file to append lines to it (a log), the same way on every platform.
//
// Threads: may be called from any thread.
#pragma once

#include <filesystem>

#include "support/unique_fd.h"

namespace quorbel {

// Opens `path` for writing at its end, creating it (readable by all, writable by the
// owner) when missing. The open never waits: a FIFO without a reader under the name
// fails it. The descriptor is not handed to child processes. Invalid when the open
// failed, with errno saying why.
UniqueFd open_for_append(const std::filesystem::path& path);

}  // namespace quorbel
