// The command that writes a stored meeting's notes again (the Meeting view's "Generate
// notes").
//
// Threads: a task command of the asynchronous runtime; it blocks for up to the 90-second
// notes exchange. No lock is held across the request.
#pragma once

#include <filesystem>
#include <string>

#include "auth/backend_client.h"
#include "records/meeting_records.h"
#include "support/result.h"

namespace quorbel::meeting {

// Loads meeting `id` of the meetings folder beside `settings_path`, asks `backend` for
// notes of its transcript under the session's token and, once the answer is in, loads the
// meeting afresh (so a rename made meanwhile stays) and saves it with only `notes` and
// `notes_error` changed: the new notes and no error, or the old notes and the failure's
// text. Gives the saved meeting, or the
// failure's text (the save's text when that fails too). Without a session nothing is
// saved, and a meeting deleted while the request ran stays deleted (the failure is the
// load's text).
Result<records::Meeting> cmd_regenerate_notes(const std::filesystem::path& settings_path,
                                              const auth::BackendClient& backend,
                                              const std::string& id);

}  // namespace quorbel::meeting
