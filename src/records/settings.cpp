#include "records/settings.h"

#include <chrono>
#include <cstdint>
#include <system_error>

#include "records/data_file.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "support/atomic_file.h"

namespace quorbel {

namespace {

std::uint64_t now_unix_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

Settings default_settings() { return Settings{}; }

Result<Settings> load_settings(const std::filesystem::path& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) return default_settings();
  auto content = records::read_data_text(path);
  if (!content.ok()) return content.error();
  // Gone between the two looks: as if it had never been there.
  if (!content->has_value()) return default_settings();
  return records::read_json<Settings>(**content);
}

Status save_settings(const std::filesystem::path& path, const Settings& settings) {
  const auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return error(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  }
  // A settings.json that is there but does not read may still hold the user's choices:
  // it is kept beside the new file rather than replaced; one whose read failed is not
  // touched and the save is refused. (Only a regular file is kept: a folder in its place
  // is left alone, and the write then fails and says so.)
  std::error_code ec;
  records::DataFileFound found;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) {
    found = records::read_data_file<Settings>(path);
  }
  return records::replace_data_file(path, records::write_pretty(settings), found, now_unix_ms());
}

}  // namespace quorbel
