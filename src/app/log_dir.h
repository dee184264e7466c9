// Where the program's log files live.
#pragma once

#include <filesystem>

namespace quorbel::app {

// The roaming application-data folder (APPDATA when set, else the XDG data folder; "."
// when neither can be found), then "com.merlisk.app" and "logs". Creates nothing.
std::filesystem::path log_dir();

}  // namespace quorbel::app
