/*
 * Joins the log folder's path; without a data root it is relative, so it follows the working
 * directory.
 */
#include "app/log_dir.h"

#include "framework/app_handle.h"
#include "framework/package_info.h"

namespace quorbel::app {

std::filesystem::path log_dir() {
  auto root = roaming_data_root();
  std::filesystem::path base = root ? *root : std::filesystem::path(".");
  return base / program_package_info().identifier / "logs";
}

}  // namespace quorbel::app
