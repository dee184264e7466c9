/*
 * Maps meeting ids to JSON files and carries out the operations on them. Load, save, update and
 * delete check the id before building a path from it. An update is a load, a callback and a save
 * inside one lock_file; load and save do not call lock_file themselves, so a caller that must not
 * overwrite a concurrent change goes through the update or holds that lock around its save. The
 * commands at the end derive the folder from the settings path and forward.
 */
#include "meeting/meeting_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "records/data_file.h"
#include "records/json_read.h"
#include "records/settings.h"
#include "support/atomic_file.h"
#include "support/text.h"

namespace quorbel::meeting {
namespace {

namespace fs = std::filesystem;

// Puts the number after the system's message; on Linux a missing file reads "No such file or
// directory (os error 2)".
Error fs_error(const std::error_code& ec) {
  return error(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
}

}  // namespace

bool valid_meeting_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  // The ranges are compared directly, so the locale has no say and a non-ASCII byte fails whether
  // char is signed or not. "../x" fails at its first dot, while "20240131-090507-2" passes.
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

fs::path meetings_dir(const fs::path& settings_path) {
  return beside_settings(settings_path, "meetings");
}

fs::path meeting_file(const fs::path& dir, std::string_view id) {
  // The id is not checked here, and operator/ drops `dir` when its right side is an absolute path,
  // so the caller's check has to come first.
  return dir / (std::string(id) + ".json");
}

std::vector<records::MeetingSummary> meeting_list(const fs::path& dir) {
  std::vector<records::MeetingSummary> list;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A folder that does not exist yet ends here too and gives an empty list.
  if (ec) return list;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    // extension() is only the last suffix: "a.json.tmp" gives ".tmp" and "a.json.corrupt-5" gives
    // ".corrupt-5", so temporary and set-aside files are skipped.
    if (path.extension() != ".json") continue;
    auto bytes = read_file_if_exists(path, kJsonFileLimit);
    // Two cases are skipped: the read failed, or the file vanished after the folder was listed.
    if (!bytes.ok() || !bytes->has_value()) continue;
    auto meeting = records::read_json<records::Meeting>(**bytes);
    if (!meeting.ok()) continue;
    list.push_back(records::meeting_summary(*meeting));
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const records::MeetingSummary& a, const records::MeetingSummary& b) {
                     // The comparison has to stay strict, as the sort requires. Starts 100, 300,
                     // 300 become 300, 300, 100, with the two equal ones in their listed order.
                     return a.started_at_ms > b.started_at_ms;
                   });
  return list;
}

Result<records::Meeting> meeting_load(const fs::path& dir, std::string_view id) {
  if (!valid_meeting_id(id)) return error(std::string(kInvalidMeetingId));
  auto bytes = read_file_if_exists(meeting_file(dir, id), kJsonFileLimit);
  if (!bytes.ok()) return bytes.error();
  if (!bytes->has_value()) return error(os_error_text(ENOENT));
  return records::read_json<records::Meeting>(**bytes);
}

Status meeting_save(const fs::path& dir, const records::Meeting& meeting) {
  if (!valid_meeting_id(meeting.id)) return error(std::string(kInvalidMeetingId));
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fs_error(ec);
  // The shared writer goes through "<id>.json.tmp" and holds that path's write lock, so
  // two saves of one id never write the temporary file at the same time. A file of that
  // id that does not read may still hold a meeting: it is kept beside the new one.
  const fs::path file = meeting_file(dir, meeting.id);
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // The time goes into the name of a file moved aside. A clock before 1970 gives a negative count,
  // which the unsigned cast would turn into a huge number, so it becomes 0.
  return records::replace_data_file(file, records::meeting_file_text(meeting),
                                    records::data_file_before_write<records::Meeting>(file),
                                    ms < 0 ? 0 : static_cast<std::uint64_t>(ms));
}

Result<records::Meeting> meeting_update(const fs::path& dir, std::string_view id,
                                        const std::function<Status(records::Meeting&)>& change) {
  if (!valid_meeting_id(id)) return error(std::string(kInvalidMeetingId));
  // Taken before the load and held until return. Locking only around the save would let another
  // update save in between and be overwritten. `change` runs under this lock, so it must not call
  // meeting_delete for the same meeting.
  auto lock = lock_file(meeting_file(dir, id));
  auto meeting = meeting_load(dir, id);
  if (!meeting.ok()) return meeting.error();
  // A copied file keeps the id it was made with: saving it would replace that meeting.
  if (meeting->id != id) return error(std::string(kMeetingIdMismatch));
  if (Status changed = change(*meeting); !changed.ok()) return changed.error();
  if (Status saved = meeting_save(dir, *meeting); !saved.ok()) return saved.error();
  return meeting;
}

Status meeting_delete(const fs::path& dir, std::string_view id) {
  if (!valid_meeting_id(id)) return error(std::string(kInvalidMeetingId));
  const fs::path file = meeting_file(dir, id);
  // The lock of every read-modify-write of the file: one that loaded the meeting before
  // this delete saves before it or, loading again after it, finds nothing to save.
  auto lock = lock_file(file);
  std::error_code ec;
  // The status is that of the entry itself, so a link whose target is gone still counts as present
  // and is removed.
  const fs::file_status status = fs::symlink_status(file, ec);
  if (ec || !fs::exists(status)) return ok_status();  // nothing there to delete
  fs::remove(file, ec);
  if (ec) return fs_error(ec);
  return ok_status();
}

std::vector<records::MeetingSummary> cmd_list_meetings(const fs::path& settings_path) {
  return meeting_list(meetings_dir(settings_path));
}

Result<records::Meeting> cmd_get_meeting(const fs::path& settings_path, const std::string& id) {
  return meeting_load(meetings_dir(settings_path), id);
}

Status cmd_delete_meeting(const fs::path& settings_path, const std::string& id) {
  return meeting_delete(meetings_dir(settings_path), id);
}

Result<records::Meeting> cmd_meeting_rename_speaker(const fs::path& settings_path,
                                                    const std::string& id,
                                                    const std::string& speaker,
                                                    const std::string& name) {
  return meeting_update(meetings_dir(settings_path), id, [&](records::Meeting& meeting) {
    // Trimming comes before the test, so a name of blanks counts as empty: " Ann " is stored as
    // "Ann", "   " erases the entry. Erasing a speaker without a name changes nothing.
    std::string trimmed = text::trim(name);
    if (trimmed.empty()) {
      meeting.speaker_names.erase(speaker);
    } else {
      meeting.speaker_names[speaker] = std::move(trimmed);
    }
    return ok_status();
  });
}

}  // namespace quorbel::meeting
