// Whole-file reads and writes for the data folder. A write goes to "<name>.tmp" in the
// same folder, is flushed to disk and renamed over the file, so a reader never sees a
// half-written file. A file that cannot be read is moved aside rather than replaced.
// Every function is thread-safe; writes to one path are serialised in this process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quorbel {

// Creates the parent folders, then writes `bytes` as the whole new content of `path`.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The whole content, or none when the file does not exist; any other failure is an
// error with the system's description.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// Renames `path` to "<name>.corrupt-<unix_ms>" in the same folder and gives the new path.
Result<std::filesystem::path> move_aside_corrupt(const std::filesystem::path& path,
                                                 std::uint64_t unix_ms);

// The lock that read-modify-write users of one file hold around load, change and save.
// One mutex per path for the whole process (paths are compared after making them
// absolute and normal). Not recursive: a thread takes one path's lock once.
std::unique_lock<std::mutex> lock_file(const std::filesystem::path& path);

// "<description> (os error <n>)" for an errno value.
std::string os_error_text(int err);

}  // namespace quorbel
