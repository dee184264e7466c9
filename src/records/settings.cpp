#include "records/settings.h"

#include <system_error>

#include "records/data_file.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "support/atomic_file.h"

namespace quorbel {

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
  return write_file_atomic(path, records::write_pretty(settings));
}

}  // namespace quorbel
