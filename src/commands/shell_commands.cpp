/*
 * Answers the shell's commands, mostly by forwarding to the application handle, the settings file
 * or the shared state. Its own logic lies in the check of web addresses, the reading of the log's
 * tail, and the order of steps in a restart and a settings save. cmd_open_url asks url_allowed
 * before it calls open_in_browser, which checks nothing itself. A restart finishes the meetings
 * first and resumes them only if the process is still alive afterwards. A settings save writes
 * under the file lock, then leaves the hotkeys to a posted task.
 */
#include "commands/shell_commands.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "commands/dictation_deps.h"
#include "commands/meeting_deps.h"
#include "commands/release_site.h"
#include "framework/app_handle.h"
#include "orchestrator/orchestrator_handle.h"
#include "records/settings.h"
#include "state/app_state.h"
#include "support/atomic_file.h"
#include "support/text.h"
#include "windows/windows.h"

namespace quorbel::commands {
namespace fs = std::filesystem;
namespace {

// Each entry ends with "/", so a plain prefix match cannot run on into a longer host or repository
// name.
constexpr std::array<std::string_view, 3> kAllowedPrefixes = {
    release_site::kProductSite, release_site::kExtensionStore, release_site::kRepositoryPage};

constexpr std::string_view kLogFilePrefix = "merlisk.log";

bool is_control_or_space(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == U' ' || text::is_white_space(c);
}

}  // namespace

std::string cmd_app_version(const AppHandle& app) { return app.package_info().version; }

void cmd_restart_app(const AppHandle& app) { restart_program(app); }

void finish_before_restart(const AppHandle& app) {
  // Whether every recorder ended or not, nothing recorded is lost: a recorder saves
  // before it ends, and until then its journal holds the meeting.
  (void)finish_meetings_at_quit(app, meeting::kQuitSaveBound);
}

void restart_program(const AppHandle& app) {
  // Has to come first: a restart that succeeds does not come back, so no later step here could
  // save a meeting.
  finish_before_restart(app);
  app.restart();
  // Still here: the new process did not start, and this copy goes on for the user.
  resume_meetings(app);
}

Result<bool> cmd_get_autolaunch(const AppHandle& app) { return app.autostart().is_enabled(); }

std::string cmd_hotkey_notice(const AppHandle& app) { return app.hotkey_notice(); }

RemoteHotkeysAnswer cmd_remote_hotkeys(const AppHandle& app) {
  const platform::RemoteHotkeys& remote = app.remote_hotkeys();
  return RemoteHotkeysAnswer{remote.desktop, remote.program, remote.typing};
}

Status cmd_set_autolaunch(const AppHandle& app, bool enabled) {
  return enabled ? app.autostart().enable() : app.autostart().disable();
}

bool url_allowed(std::string_view url) {
  const bool prefixed = std::any_of(kAllowedPrefixes.begin(), kAllowedPrefixes.end(),
                                    [url](std::string_view p) { return url.starts_with(p); });
  if (!prefixed) return false;
  // Goes by code points, not bytes: the letter U+00C5 is stored as C3 85, and its second byte
  // alone would look like a control character from the 0x80 to 0x9F range.
  for (const text::CodePoint& cp : text::CodePoints(url)) {
    if (is_control_or_space(cp.value)) return false;
  }
  return true;
}

Status cmd_open_url(const AppHandle& app, const std::string& url) {
  if (!url_allowed(url)) return error("url not allowed");
  return open_in_browser(app, url);
}

Status open_in_browser(const AppHandle& app, std::string_view url) {
  return app.browser().open_url(url);
}

Result<std::string> cmd_read_log(const AppHandle& app, std::optional<std::uint64_t> lines) {
  auto data = app.app_data_dir();
  if (!data.ok()) return data.error();
  return read_log_tail(*data / "logs", lines);
}

Result<std::string> read_log_tail(const fs::path& log_folder, std::optional<std::uint64_t> lines) {
  std::error_code ec;
  fs::directory_iterator it(log_folder, ec);
  if (ec) return error(ec.message());

  struct Candidate {
    fs::file_time_type written;
    fs::path path;
  };
  std::vector<Candidate> candidates;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A listing that fails part-way ends here, and the files found so far are still used. Only a
    // failure to open the folder is an error.
    if (ec) break;
    const fs::directory_entry& entry = *it;
    if (!entry.path().filename().string().starts_with(kLogFilePrefix)) continue;
    // A directory or a pipe of that name is no log; a pipe would also block the read.
    std::error_code entry_ec;
    if (!entry.is_regular_file(entry_ec) || entry_ec) continue;
    const auto written = entry.last_write_time(entry_ec);
    // A file removed or made unreadable since it was listed is passed over, so it does not spoil
    // the search for the others.
    if (entry_ec) continue;
    candidates.push_back({written, entry.path()});
  }
  if (candidates.empty()) return std::string("(no log file yet)");
  // Ascending and stable, so back() is the newest file and, among equal times, the one listed
  // last.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.written < b.written; });

  auto bytes = read_file_if_exists(candidates.back().path, kLogFileLimit);
  if (!bytes.ok()) return bytes.error();
  // Gone between the listing and the read: a read failure like any other.
  if (!bytes->has_value()) return error(os_error_text(ENOENT));
  // The cut comes before the UTF-8 check; otherwise a character the writer has only half written
  // would make the whole log unreadable.
  const std::string_view text = text::without_cut_tail(**bytes);
  if (!text::is_valid_utf8(text)) return error("stream did not contain valid UTF-8");

  // The lines are views into bytes, which must stay alive and unchanged until the result is
  // joined.
  std::vector<std::string_view> all;
  std::size_t start = 0;
  // "a\r\n\nb\n" gives "a", "" and "b": empty lines in the middle count, but a final line feed
  // adds none, because start then equals the size. A last line without a line feed is taken as it
  // stands.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      all.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    all.push_back(line);
    start = end + 1;
  }

  // The limit to all.size() keeps the subtraction below from wrapping around: 300 wanted of 40
  // lines gives keep 40 and a start at 0. With keep 0 the loop does not run and the text is empty.
  const std::uint64_t keep = std::min<std::uint64_t>(lines.value_or(kDefaultLogLines), all.size());
  std::string out;
  for (std::size_t i = all.size() - keep; i < all.size(); ++i) {
    if (i != all.size() - keep) out += '\n';
    out += all[i];
  }
  return out;
}

Status cmd_copy_to_clipboard(const AppHandle& app, const std::string& text) {
  return app.clipboard().set_text(text);
}

Result<Settings> cmd_get_settings(state::AppState& state) {
  return load_settings(state.settings_path);
}

Status cmd_save_settings(const AppHandle& app, state::AppState& state, const Settings& settings) {
  {
    // Shared with the caption bridge's settings patch, which reads, changes and writes.
    auto lock = lock_file(state.settings_path);
    // A failed save returns before the post below, so the registered hotkeys stay as they were.
    // The lock ends with this block, before the task is posted.
    if (Status saved = save_settings(state.settings_path, settings); !saved.ok()) return saved;
  }
  // The page is answered first; a loop that has ended cannot rebind anything anyway.
  (void)app.post(
      [app, push_to_talk = settings.hotkey_push_to_talk, toggle = settings.hotkey_toggle] {
        // Works on copies of both texts, since settings belongs to the caller and may be gone when
        // the task runs.
        rebind_hotkeys_task(app, push_to_talk, toggle);
      });
  return ok_status();
}

bool cmd_can_retry(state::AppState& state, std::uint64_t id) {
  // The temporary from lock() lasts to the end of the statement, so the lookup runs under the
  // lock. The answer holds for that moment only.
  return state.retry_audio.lock()->contains(id);
}

void cmd_cancel_recording(const AppHandle& app) {
  (void)send_dictation_event(app, orchestrator::DictationEvent::CancelClicked);
}

}  // namespace quorbel::commands
