// Opening the program's own files and looking at what stands under a name, the same way
// on every platform (open_file.cpp over open(2) and stat(2); windows/open_file.cpp over
// the C runtime's wide-character calls and Win32). Every descriptor opened here is kept
// from child processes. A failed open gives an invalid descriptor with errno saying why.
//
// Threads: may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/unique_fd.h"

namespace quorbel {

// The path a UTF-8 text names (a path from a page, a setting or a record). Narrow path
// strings are not UTF-8 to every platform's standard library.
std::filesystem::path path_from_utf8(std::string_view utf8);

// Opens `path` for reading (its data as it is: no conversion of line ends).
UniqueFd open_for_read(const std::filesystem::path& path);

// Opens `path` for writing at its end, creating it (readable by all, writable by the
// owner) when missing. The open never waits: a FIFO without a reader fails it.
UniqueFd open_for_append(const std::filesystem::path& path);

// Opens `path` for writing from empty, creating it readable by the owner only when
// missing. The open never waits, and a symbolic link under the name fails it where the
// platform can tell.
UniqueFd open_for_overwrite(const std::filesystem::path& path);

enum class FileKind { Missing, Regular, Folder, Other, Failed };

// What stands under a name, or behind a descriptor.
struct FileStatus {
  FileKind kind = FileKind::Missing;
  std::uint64_t size = 0;       // a regular file's
  std::int64_t changed_ns = 0;  // the last change to its data or attributes
  std::uint64_t id = 0;         // its identity on its volume
  int error = 0;                // the errno of a look that failed (Failed)
};

// What stands under `path` itself: a symbolic link there counts as Other, not followed.
FileStatus status_of_entry(const std::filesystem::path& path);
// What `path` leads to, following links.
FileStatus status_of(const std::filesystem::path& path);
FileStatus status_of(const UniqueFd& fd);

// Puts the data written to `fd` on the disk (what a crash or power cut must not lose;
// the file's times may lag). Gives 0 or the errno of the failure.
int sync_data(const UniqueFd& fd);

// Removes the file under `path` (not a folder). Gives 0, or the errno of the failure
// (ENOENT when nothing was there).
int remove_file(const std::filesystem::path& path);

}  // namespace quorbel
