// Reading and replacing the program's own data files (history.json, coach_history.json,
// wiki/state.json, settings.json and the others). A read tells four things apart: no
// file; the record; a file that does not read as the record (not UTF-8, not the record,
// not a regular file, too large), which the next write moves aside as
// "<name>.corrupt-<unix_ms>" so that it is kept for the user and never silently
// replaced; and a read that failed (too many open files, an I/O error...), which says
// nothing of the file: no write may replace or move it, so the write is refused. Writes
// go to a temporary file that is renamed over the old one.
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

enum class DataFileState { Missing, Loaded, Unreadable, ReadFailed };

// What a read found under a data file's name, as far as a later write of it must know.
struct DataFileFound {
  DataFileState state = DataFileState::Missing;
  std::string error;  // why it did not read, when unreadable or the read failed
};

template <class T>
struct DataFileRead : DataFileFound {
  T value{};  // the record when loaded, else a value-initialised T
};

// The file's bytes, loaded when they are valid UTF-8. Only a regular file of at most
// `max_bytes` is read (support's read_file): anything else under the name is
// unreadable, never waited on.
DataFileRead<std::string> read_data_file_text(const std::filesystem::path& path,
                                              std::size_t max_bytes = kJsonFileLimit);

// read_data_file_text for readers that only show what they read: the bytes, none when the
// file is missing, else the error (unreadable or failed alike).
Result<std::optional<std::string>> read_data_text(const std::filesystem::path& path,
                                                  std::size_t max_bytes = kJsonFileLimit);

template <class T>
DataFileRead<T> read_data_file(const std::filesystem::path& path) {
  DataFileRead<T> out;
  auto text = read_data_file_text(path);
  if (text.state != DataFileState::Loaded) {
    out.state = text.state;
    out.error = std::move(text.error);
    return out;
  }
  auto record = read_json<T>(text.value);
  if (!record.ok()) {
    out.state = DataFileState::Unreadable;
    out.error = record.error_text();
    return out;
  }
  out.state = DataFileState::Loaded;
  out.value = std::move(*record);
  return out;
}

// What stands at `path`, for a writer that does not read the file first: unreadable when
// it does not read as a T (a damaged file, or a FIFO or device planted there), failed
// when it could not be read at all. A folder counts as nothing to keep: the write itself
// then fails.
template <class T>
DataFileFound data_file_before_write(const std::filesystem::path& path) {
  std::error_code ec;
  // A missing file sets `ec` too, so its type is asked first.
  const auto type = std::filesystem::symlink_status(path, ec).type();
  if (type == std::filesystem::file_type::not_found ||
      type == std::filesystem::file_type::directory) {
    return {};
  }
  if (ec) return {DataFileState::ReadFailed, os_error_text(ec.value())};
  auto read = read_data_file<T>(path);
  return {read.state, std::move(read.error)};
}

// Makes `bytes` the whole content of `path`, creating missing folders. With
// `set_aside_existing`, whatever file is at `path` is first renamed to
// "<name>.corrupt-<unix_ms>" (no file there is fine); when that rename fails nothing is
// written and its error is returned.
Status replace_data_file(const std::filesystem::path& path, std::string_view bytes,
                         bool set_aside_existing, std::uint64_t unix_ms);

// The same over what a read of `path` found: an unreadable file is set aside first; after
// a failed read nothing is moved or written, since the file may hold the user's data, and
// the error is "could not be read, so it is not replaced: <the read's error>".
Status replace_data_file(const std::filesystem::path& path, std::string_view bytes,
                         const DataFileFound& found, std::uint64_t unix_ms);

}  // namespace quorbel::records
