// Whole-file reads and writes for the data folder. A write goes to "<name>.tmp" in the
// same folder, is flushed to disk and renamed over the file, so a reader never sees a
// half-written file. A file that cannot be read is moved aside rather than replaced.
// Every function is thread-safe; writes to one path are serialised in this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quorbel {

// Who may read a written file: whoever the system's defaults let in (a data file), or
// the user alone whatever those defaults are (a secret, such as a permission token).
enum class FileAccess { Default, OwnerOnly };

// Creates the parent folders, then writes `bytes` as the whole new content of `path`.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                         FileAccess access = FileAccess::Default);

// The largest data file read, by kind. JSON files are small in use (a three-hour meeting
// is about a megabyte); the limits only keep a planted or runaway file from filling
// memory.
inline constexpr std::size_t kJsonFileLimit = std::size_t{64} << 20;  // every *.json, journals
inline constexpr std::size_t kMarkdownFileLimit = std::size_t{16}
                                                  << 20;              // a wiki page, the wiki log
inline constexpr std::size_t kLogFileLimit = std::size_t{256} << 20;  // a day's program log

inline constexpr std::string_view kNotRegularFile = "not a regular file";

// How reading a data file ended. `Refused` is a verdict on what stands under the name:
// it is no data file (a folder, FIFO, device or socket) or is larger than allowed.
// `Failed` is a fault of the read itself (too many open files, an I/O error, no memory,
// no permission...): it says nothing of the file, which may well hold the user's data.
enum class FileReadEnd { Read, Missing, Refused, Failed };

struct FileRead {
  FileReadEnd end = FileReadEnd::Missing;
  std::string bytes;  // the whole content, when read
  std::string error;  // why not, when refused or failed
};

// The one way a data file is read: it is opened without blocking and read only when it
// is a regular file (a FIFO, device or socket under a data file's name is refused with
// kNotRegularFile, never stalls; a folder with the system's "Is a directory") of at most
// `max_bytes` (a larger one is refused with "larger than <n> bytes"). Any other failure
// fails the read with the system's description.
FileRead read_file(const std::filesystem::path& path, std::size_t max_bytes);

// read_file for readers that need not tell a refusal from a failure: the whole content,
// none when the file does not exist, else the error.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path,
                                                       std::size_t max_bytes);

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
