/*
 * Renders a meeting as compact or pretty JSON from its one field list, and condenses it into a
 * list line.
 */
#include "records/meeting_records.h"

#include "records/json_write.h"
#include "support/text.h"

namespace quorbel::records {

std::string serialize_meeting(const Meeting& meeting) { return write_compact(meeting); }

std::string meeting_file_text(const Meeting& meeting) { return write_pretty(meeting); }

MeetingSummary meeting_summary(const Meeting& meeting) {
  MeetingSummary line;
  line.id = meeting.id;
  line.started_at_ms = meeting.started_at_ms;
  line.duration_ms = meeting.duration_ms;
  line.has_notes = meeting.notes.has_value();
  // Trimming only decides the case: " Plan " is copied with its spaces.
  if (meeting.notes && !text::trim(meeting.notes->title).empty()) {
    line.title = meeting.notes->title;
  } else {
    line.title = "Untitled meeting";
  }
  // 0 also covers absent notes; `has_notes` tells the two apart.
  line.action_items = meeting.notes ? meeting.notes->action_items.size() : 0;
  line.segments = meeting.segments.size();
  return line;
}

}  // namespace quorbel::records
