// The stored meetings: one pretty JSON file "<id>.json" per meeting in the folder
// "meetings" beside settings.json. Listing, loading, saving and deleting, and the
// commands the main window reaches them through. There is no cache: every call reads or
// writes the disk.
//
// Every id that reaches a file name passes the id rule first (1 to 64 of A-Z, a-z, 0-9,
// "-" and "_"), so no id, name or model text can point a path elsewhere.
//
// Threads: every function may be called from any thread. A save writes "<id>.json.tmp"
// and renames it over "<id>.json", one save of an id at a time within the process, so a
// reader never sees a half-written file; of two saves of one meeting the later wins.
// meeting_update and meeting_delete hold the file's lock_file, so no change of a
// meeting lands after its delete.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/meeting_records.h"
#include "support/result.h"

namespace quorbel::meeting {

inline constexpr std::string_view kInvalidMeetingId = "invalid meeting id";

// 1 to 64 bytes, each an ASCII letter or digit, "-" or "_".
bool valid_meeting_id(std::string_view id);

// The folder "meetings" beside settings.json; the bare relative "meetings" when the
// settings path has no parent folder.
std::filesystem::path meetings_dir(const std::filesystem::path& settings_path);

// The file of a meeting id in `dir`; only for ids that passed valid_meeting_id.
std::filesystem::path meeting_file(const std::filesystem::path& dir, std::string_view id);

// Summaries of every "*.json" file in `dir` that reads as a meeting, newest start first;
// equal starts keep the folder listing's order. Unreadable folders and files are left
// out. Never fails, never creates the folder.
std::vector<records::MeetingSummary> meeting_list(const std::filesystem::path& dir);

// The meeting "<id>.json". Errors: kInvalidMeetingId, the file system's text, the JSON
// reader's text.
Result<records::Meeting> meeting_load(const std::filesystem::path& dir, std::string_view id);

// Writes the meeting whole (creating the folder); the previous file stays until the new
// one is complete, and one that does not read is moved aside as
// "<id>.json.corrupt-<unix_ms>" first. Errors: kInvalidMeetingId (nothing written), the
// file system's text.
Status meeting_save(const std::filesystem::path& dir, const records::Meeting& meeting);

// The read-modify-write of a stored meeting: holds the file's lock_file over the load of
// "<id>.json", `change` and the save back under that same name, so two changes of one
// meeting (a rename and new notes) never lose each other. A file whose inner id is not
// `id` is refused (kMeetingIdMismatch) rather than written over the meeting of that id.
// When `change` fails nothing is saved and its error is given; otherwise the meeting as
// saved. Errors: also those of load and save.
Result<records::Meeting> meeting_update(const std::filesystem::path& dir, std::string_view id,
                                        const std::function<Status(records::Meeting&)>& change);

inline constexpr std::string_view kMeetingIdMismatch =
    "the meeting file holds a meeting of another id";

// Removes "<id>.json" under the file's lock_file (waiting for a meeting_update of it to
// end); a missing file is success. "<id>.json.tmp" and "<id>.others.pcm" stay. Errors:
// kInvalidMeetingId, the file system's text. Not to be called with that lock held.
Status meeting_delete(const std::filesystem::path& dir, std::string_view id);

// The commands, each over the meetings folder of the settings path.
std::vector<records::MeetingSummary> cmd_list_meetings(const std::filesystem::path& settings_path);
Result<records::Meeting> cmd_get_meeting(const std::filesystem::path& settings_path,
                                         const std::string& id);
Status cmd_delete_meeting(const std::filesystem::path& settings_path, const std::string& id);

// Loads meeting `id`, stores `name` trimmed as the display name of `speaker` (used as
// given) or, when the trimmed name is empty, removes that speaker's name; saves and gives
// the saved meeting.
Result<records::Meeting> cmd_meeting_rename_speaker(const std::filesystem::path& settings_path,
                                                    const std::string& id,
                                                    const std::string& speaker,
                                                    const std::string& name);

}  // namespace quorbel::meeting
