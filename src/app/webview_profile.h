// The web views' profile folder: one per program version under the local application-data
// folder, so a new version never opens an older version's profile; older ones are swept.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorbel::app {

// "EBWebView-" followed by the version.
std::string profile_folder_name(std::string_view version);

// <local data root>/com.merlisk.app/EBWebView-<version>; none when there is no local
// application-data folder.
std::optional<std::filesystem::path> webview_profile_dir();

// Creates the folder (a failure is ignored), points WEBVIEW2_USER_DATA_FOLDER at it and
// logs it. Nothing happens without a local application-data folder.
void prepare_webview_profile();

// True for names of profiles this version does not use: exactly "EBWebView", or
// "EBWebView-" plus anything other than this version's name.
bool is_stale_profile_name(std::string_view name, std::string_view current);

// Deletes every stale profile directory directly inside `folder`. Only real directories
// are deleted: symbolic links (also to directories) and files are left alone, and nothing
// below a deleted folder is followed. Every failure is silent.
void sweep_stale_profiles(const std::filesystem::path& folder, std::string_view current);

}  // namespace quorbel::app
