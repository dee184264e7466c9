/*
 * Gives each program version its own web view profile folder, exports that folder's path through
 * an environment variable, and deletes folders left by other versions. WebView2 reads the variable
 * when its environment is created, so prepare_webview_profile has to run before the first web
 * view. The sweep needs the full name from profile_folder_name as `current`: given a bare version,
 * it would match the live profile as stale too.
 */
#include "app/webview_profile.h"

#include <string>
#include <system_error>

#include "app/environment.h"
#include "app/path_text.h"
#include "framework/app_handle.h"
#include "framework/package_info.h"
#include "support/log.h"

namespace quorbel::app {

std::string profile_folder_name(std::string_view version) {
  return "EBWebView-" + std::string(version);
}

std::optional<std::filesystem::path> webview_profile_dir() {
  auto root = local_data_root();
  if (!root) return std::nullopt;
  auto info = program_package_info();
  return *root / info.identifier / profile_folder_name(info.version);
}

void prepare_webview_profile() {
  auto dir = webview_profile_dir();
  if (!dir) return;
  std::error_code ec;
  // The error code keeps a failure from throwing; the variable is set either way.
  std::filesystem::create_directories(*dir, ec);
  set_environment_path("WEBVIEW2_USER_DATA_FOLDER", *dir);
  log::info("merlisk", "WEBVIEW2_USER_DATA_FOLDER = " + utf8_of(*dir));
}

bool is_stale_profile_name(std::string_view name, std::string_view current) {
  if (name == "EBWebView") return true;
  // With current "EBWebView-1.3", "EBWebView-1.2" is stale, while "EBWebView2" lacks the dash and
  // is kept.
  return name.size() >= 10 && name.substr(0, 10) == "EBWebView-" && name != current;
}

void sweep_stale_profiles(const std::filesystem::path& folder, std::string_view current) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const auto& entry = *it;
    if (!is_stale_profile_name(utf8_of(entry.path().filename()), current)) continue;
    std::error_code st_ec;
    // symlink_status: a link is never taken for the directory it points to.
    auto st = entry.symlink_status(st_ec);
    if (st_ec || st.type() != std::filesystem::file_type::directory) continue;
    std::error_code rm_ec;
    // Its own error code, so a folder that cannot be removed does not end the loop.
    std::filesystem::remove_all(entry.path(), rm_ec);
  }
}

}  // namespace quorbel::app
