/*
 * Sorts what a read finds under a data file's name into four states and lets the state decide what
 * a later write may do. `read_data_file_text` maps the outcome of `read_file` to a state and adds
 * the UTF-8 check, and `read_data_text` folds the states into a Result. The `replace_data_file`
 * that takes a found state refuses after a failed read and otherwise calls the other overload,
 * which does the moving and writing.
 */
#include "records/data_file.h"

#include <system_error>

#include "support/atomic_file.h"
#include "support/text.h"

namespace quorbel::records {

DataFileRead<std::string> read_data_file_text(const std::filesystem::path& path,
                                              std::size_t max_bytes) {
  FileRead read = read_file(path, max_bytes);
  DataFileRead<std::string> out;
  switch (read.end) {
    // `out` starts out as Missing with an empty text, so it is returned unchanged.
    case FileReadEnd::Missing: return out;
    case FileReadEnd::Refused:
      out.state = DataFileState::Unreadable;
      out.error = std::move(read.error);
      return out;
    case FileReadEnd::Failed:
      out.state = DataFileState::ReadFailed;
      out.error = std::move(read.error);
      return out;
    case FileReadEnd::Read: break;
  }
  if (!text::is_valid_utf8(read.bytes)) {
    out.state = DataFileState::Unreadable;
    out.error = "stream did not contain valid UTF-8";
    return out;
  }
  out.state = DataFileState::Loaded;
  out.value = std::move(read.bytes);
  return out;
}

Result<std::optional<std::string>> read_data_text(const std::filesystem::path& path,
                                                  std::size_t max_bytes) {
  auto read = read_data_file_text(path, max_bytes);
  if (read.state == DataFileState::Missing) return std::optional<std::string>();
  if (read.state != DataFileState::Loaded) return error(std::move(read.error));
  return std::optional<std::string>(std::move(read.value));
}

Status replace_data_file(const std::filesystem::path& path, std::string_view bytes,
                         bool set_aside_existing, std::uint64_t unix_ms) {
  if (set_aside_existing) {
    // With `ec` the status call does not throw. A status that cannot be read has a type other than
    // `not_found`, so the move is still tried and its failure stops the write.
    std::error_code ec;
    // A file that has gone meanwhile needs no keeping; anything else must be kept.
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
      auto moved = move_aside_corrupt(path, unix_ms);
      if (!moved.ok()) return moved.error();
    }
  }
  return write_file_atomic(path, bytes);
}

Status replace_data_file(const std::filesystem::path& path, std::string_view bytes,
                         const DataFileFound& found, std::uint64_t unix_ms) {
  if (found.state == DataFileState::ReadFailed) {
    return error("could not be read, so it is not replaced: " + found.error);
  }
  // Loaded and Missing both pass false here, so a good file is replaced without leaving a copy
  // beside it.
  return replace_data_file(path, bytes, found.state == DataFileState::Unreadable, unix_ms);
}

}  // namespace quorbel::records
