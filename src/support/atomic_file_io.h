// The system's side of atomic_file.h: one implementation per platform
// (atomic_file_io.cpp on POSIX, windows/atomic_file_io.cpp on Win32). The rules every
// platform shares (the locks, the refusals and their texts) stay in atomic_file.cpp.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "support/atomic_file.h"
#include "support/result.h"

namespace quorbel::file_io {

// Makes `tmp` afresh (whatever stood under its name goes first), writes `bytes` to it,
// flushes it to the disk and renames it over `path`. A failure leaves no `tmp` behind.
// The caller is `tmp`'s only writer. `access` says who may read the file (atomic_file.h).
Status write_and_replace(const std::filesystem::path& tmp, const std::filesystem::path& path,
                         std::string_view bytes, FileAccess access);

// read_file's work: looks at what stands under the name before opening it, never waits
// while opening, and reads a regular file of at most `max_bytes` whole.
FileRead read_regular(const std::filesystem::path& path, std::size_t max_bytes);

// Renames `from` to `to`, replacing a file there.
Status rename(const std::filesystem::path& from, const std::filesystem::path& to);

// The refusals, alike on every platform (atomic_file.cpp).
FileRead refuse_folder();
FileRead refuse_not_regular(const std::filesystem::path& path);
FileRead refuse_too_large(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace quorbel::file_io
