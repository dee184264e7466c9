#include "meeting_recorder/regenerate_notes.h"

#include "auth/access_token.h"
#include "meeting/meeting_store.h"
#include "notes/meeting_notes.h"
#include "notes/notes_text.h"

namespace quorbel::meeting {

Result<records::Meeting> cmd_regenerate_notes(const std::filesystem::path& settings_path,
                                              const auth::BackendClient& backend,
                                              const std::string& id) {
  const auto dir = meeting::meetings_dir(settings_path);

  auto meeting = meeting::meeting_load(dir, id);
  if (!meeting.ok()) return meeting.error();
  if (meeting->id != id) return error(std::string(meeting::kMeetingIdMismatch));
  const std::string transcript =
      notes::meeting_transcript_text(meeting->segments, meeting->speaker_names);

  auto token = auth::api_access_token(backend.tokens());
  if (!token.ok()) return token.error();
  auto notes = notes::notes_request_with_token(backend, token.value(), transcript);

  // The request may have taken a minute: the meeting is read afresh under its lock, so
  // what was saved meanwhile (a speaker's new name) is kept, and a meeting deleted
  // meanwhile is not brought back.
  auto saved = meeting::meeting_update(dir, id, [&](records::Meeting& current) {
    if (notes.ok()) {
      current.notes = notes.value();
      current.notes_error.reset();
    } else {
      current.notes_error = notes.error_text();
    }
    return ok_status();
  });
  if (!saved.ok()) return saved.error();
  if (!notes.ok()) return notes.error();
  return saved;
}

}  // namespace quorbel::meeting
