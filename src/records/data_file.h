// Reading and replacing the program's own data files (history.json, coach_history.json,
// wiki/state.json). A read tells a missing file from one that exists but does not read
// (an I/O error, text that is not UTF-8, or text that is not the record); the owner of
// the file remembers the latter and has it moved aside as "<name>.corrupt-<unix_ms>"
// by the next write, so a damaged file is kept for the user and never silently
// replaced. Writes go to a temporary file that is renamed over the old one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "records/json_read.h"
#include "support/atomic_file.h"
#include "support/result.h"

namespace quorbel::records {

enum class DataFileState { Missing, Loaded, Unreadable };

template <class T>
struct DataFileRead {
  DataFileState state = DataFileState::Missing;
  T value{};          // the record when loaded, else a value-initialised T
  std::string error;  // why the file did not read, when unreadable
};

// The file's bytes when they are valid UTF-8; none when it is missing; an error with the
// system's text (or the UTF-8 fault) otherwise. Only a regular file of at most
// `max_bytes` is read (support's read_file_if_exists): anything else under the name is
// unreadable, never waited on.
Result<std::optional<std::string>> read_data_text(const std::filesystem::path& path,
                                                  std::size_t max_bytes = kJsonFileLimit);

template <class T>
DataFileRead<T> read_data_file(const std::filesystem::path& path) {
  DataFileRead<T> out;
  auto text = read_data_text(path);
  if (!text.ok()) {
    out.state = DataFileState::Unreadable;
    out.error = text.error_text();
    return out;
  }
  if (!text->has_value()) return out;
  auto record = read_json<T>(**text);
  if (!record.ok()) {
    out.state = DataFileState::Unreadable;
    out.error = record.error_text();
    return out;
  }
  out.state = DataFileState::Loaded;
  out.value = std::move(*record);
  return out;
}

// Whether something that does not read as a T stands at `path` (a damaged file, or a
// FIFO or device planted there; not a folder): what a writer that does not read the
// file first must move aside before replacing it.
template <class T>
bool holds_unreadable_data_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto type = std::filesystem::symlink_status(path, ec).type();
  if (ec || type == std::filesystem::file_type::not_found ||
      type == std::filesystem::file_type::directory) {
    return false;
  }
  return read_data_file<T>(path).state == DataFileState::Unreadable;
}

// Makes `bytes` the whole content of `path`, creating missing folders. With
// `set_aside_existing`, whatever file is at `path` is first renamed to
// "<name>.corrupt-<unix_ms>" (no file there is fine); when that rename fails nothing is
// written and its error is returned.
Status replace_data_file(const std::filesystem::path& path, std::string_view bytes,
                         bool set_aside_existing, std::uint64_t unix_ms);

}  // namespace quorbel::records
