#include "records/data_file.h"

#include <system_error>

#include "support/atomic_file.h"
#include "support/text.h"

namespace quorbel::records {

Result<std::optional<std::string>> read_data_text(const std::filesystem::path& path,
                                                  std::size_t max_bytes) {
  auto bytes = read_file_if_exists(path, max_bytes);
  if (!bytes.ok()) return bytes.error();
  if (bytes->has_value() && !text::is_valid_utf8(**bytes)) {
    return error("stream did not contain valid UTF-8");
  }
  return std::move(*bytes);
}

Status replace_data_file(const std::filesystem::path& path, std::string_view bytes,
                         bool set_aside_existing, std::uint64_t unix_ms) {
  if (set_aside_existing) {
    std::error_code ec;
    // A file that has gone meanwhile needs no keeping; anything else must be kept.
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
      auto moved = move_aside_corrupt(path, unix_ms);
      if (!moved.ok()) return moved.error();
    }
  }
  return write_file_atomic(path, bytes);
}

}  // namespace quorbel::records
