// The command handlers that belong to the application shell: version, restart, start at
// log-on, opening web addresses, the log viewer, the clipboard, settings, and the small
// questions about the shared state. The dispatcher reads each handler's arguments and
// calls it where its row of the command table says: the handlers that touch a file, the
// keyring, a subprocess or the web browser (settings, start at log-on, the log viewer,
// opening addresses) run on the pool in their page's order; the rest on the main thread.
//
// Handlers give their value or an error whose text goes to the page unchanged; none of
// them logs its errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record.h"
#include "support/result.h"

namespace quorbel {
class AppHandle;
struct Settings;
}  // namespace quorbel

namespace quorbel::state {
class AppState;
}

namespace quorbel::commands {

// Lines of the log that cmd_read_log gives when `lines` is not given.
inline constexpr std::uint64_t kDefaultLogLines = 300;

// The version text of the package ("0.1.93").
std::string cmd_app_version(const AppHandle& app);

// Restarts the process (restart_program); the call is never answered.
void cmd_restart_app(const AppHandle& app);

// Finishes the running meetings before the process goes for a restart or an update's
// installer, as the end of the program does: each is saved at once (notes can be made
// later) within meeting::kQuitSaveBound, and one still running then, or whose save
// failed, is kept by its journal for the next start. New meetings are refused from then
// on, until a restart that failed takes them again. Any thread.
void finish_before_restart(const AppHandle& app);

// The one way the program restarts, for the command and the pages' own restart: the
// meetings are finished first (finish_before_restart), then the log is flushed and the
// desktop restarts. Main thread only.
void restart_program(const AppHandle& app);

Result<bool> cmd_get_autolaunch(const AppHandle& app);

// The line Settings shows under the hotkeys when the desktop limits them or the typing (a
// Wayland session without its portals); the empty text when both reach every window.
std::string cmd_hotkey_notice(const AppHandle& app);

// How the desktop's own key bindings can run the remote-control command, for Settings
// (platform::RemoteHotkeys); the desktop is empty when the hotkeys need no binding.
struct RemoteHotkeysAnswer {
  std::string desktop;
  std::string program;
  std::string typing;

  static constexpr std::string_view record_name = "RemoteHotkeys";
  static constexpr auto record_fields() {
    using namespace records::fields;
    return std::tuple{required("desktop", &RemoteHotkeysAnswer::desktop),
                      required("program", &RemoteHotkeysAnswer::program),
                      required("typing", &RemoteHotkeysAnswer::typing)};
  }
};
RemoteHotkeysAnswer cmd_remote_hotkeys(const AppHandle& app);

Status cmd_set_autolaunch(const AppHandle& app, bool enabled);

// True when `url` begins with one of the three allowed prefixes (byte for byte) and
// holds no control character and no white space.
bool url_allowed(std::string_view url);

// Opens an allowed address in the default browser; "url not allowed" otherwise.
Status cmd_open_url(const AppHandle& app, const std::string& url);

// Hands the address, unchanged, to the system's default handler.
Status open_in_browser(const AppHandle& app, std::string_view url);

// The last lines of the newest log file in the program's log folder.
Result<std::string> cmd_read_log(const AppHandle& app, std::optional<std::uint64_t> lines);

// The work of cmd_read_log over a given folder: of the regular files whose name begins
// with "merlisk.log", the one written last (the later listed on a tie); its last `lines`
// lines (300 when none) joined by "\n", a "\r" before a line feed dropped. A folder
// without such a file gives "(no log file yet)"; a folder that cannot be listed, a file
// that cannot be read or is not UTF-8 give the error. An incomplete UTF-8 sequence at the
// very end (the writer is mid-line) is left out.
Result<std::string> read_log_tail(const std::filesystem::path& log_folder,
                                  std::optional<std::uint64_t> lines);

Status cmd_copy_to_clipboard(const AppHandle& app, const std::string& text);

// settings.json as load_settings reads it (the defaults while it does not exist).
Result<Settings> cmd_get_settings(state::AppState& state);

// Writes settings.json; only when that worked, posts the re-registration of both hotkeys
// with the saved texts to the main thread (it runs after this command has answered).
Status cmd_save_settings(const AppHandle& app, state::AppState& state, const Settings& settings);

// Whether the audio of that failed dictation is still kept.
bool cmd_can_retry(state::AppState& state, std::uint64_t id);

// Sends CancelClicked to the orchestrator when its handle is registered; the orchestrator
// decides what it cancels. Nothing happens without the handle.
void cmd_cancel_recording(const AppHandle& app);

}  // namespace quorbel::commands
