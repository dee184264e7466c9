// The meeting list as the Meeting view shows it, without reading every transcript each
// time. Beside the meeting files lies an index, ".list-index": for each "*.json" file its
// size, change time and inode with the list line it gave (or that it gave none). A file
// whose three still match is not read again; any other is read whole, as meeting_list
// reads it, and the index is written anew. The index is only ever a copy of what the
// files say: a missing, damaged or foreign one is rebuilt from the files, so it can be
// deleted at any time.
//
// A header read was not enough: a file's notes (title, action items) come after its
// transcript, and whether it reads as a meeting at all needs the whole file.
//
// Threads: may be called from any thread; calls over one folder take turns.
#pragma once

#include <filesystem>
#include <vector>

#include "records/meeting_records.h"

namespace quorbel::meeting {

// The name of the index file in the meetings folder.
inline constexpr char kMeetingListIndex[] = ".list-index";

// Exactly what meeting_list(dir) gives (the same lines, in the same order), reading only
// the files that changed since the index was written. Never fails, never creates the
// folder; a failure to write the index only costs the next call its reads.
std::vector<records::MeetingSummary> list_meeting_summaries(const std::filesystem::path& dir);

}  // namespace quorbel::meeting
