// A recorded meeting and its parts: `Meeting` (stored pretty as "meetings/<id>.json",
// handed to the pages compact), `Segment` (one transcript line), `MeetingNotes` with
// `Topic` (the notes the language model writes; also the shape of its answer), and
// `MeetingSummary` (one line of the meeting list, written only).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.h"

namespace quorbel::records {

struct Segment {
  std::uint64_t t_ms = 0;  // offset from the meeting's start
  std::string speaker;     // "you", "others", a diarization label or a caption name
  std::string text;

  static constexpr std::string_view record_name = "Segment";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("t_ms", &Segment::t_ms), required("speaker", &Segment::speaker),
                      required("text", &Segment::text)};
  }
  bool operator==(const Segment&) const = default;
};

struct Topic {
  std::string heading;
  std::vector<std::string> points;

  static constexpr std::string_view record_name = "Topic";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("heading", &Topic::heading), defaulted("points", &Topic::points)};
  }
  bool operator==(const Topic&) const = default;
};

struct MeetingNotes {
  std::string title;
  std::string tldr;
  std::string summary;
  std::vector<Topic> key_topics;
  std::vector<std::string> action_items;

  static constexpr std::string_view record_name = "MeetingNotes";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("title", &MeetingNotes::title),
                      required("tldr", &MeetingNotes::tldr),
                      defaulted("summary", &MeetingNotes::summary),
                      defaulted("key_topics", &MeetingNotes::key_topics),
                      defaulted("action_items", &MeetingNotes::action_items)};
  }
  bool operator==(const MeetingNotes&) const = default;
};

struct Meeting {
  std::string id;  // also the base name of its file
  std::uint64_t started_at_ms = 0;
  std::uint64_t duration_ms = 0;
  std::string language;           // a language code or "auto"
  std::vector<Segment> segments;  // ascending `t_ms`, equal offsets in the order made
  std::map<std::string, std::string> speaker_names;  // speaker key -> display name
  std::optional<MeetingNotes> notes;
  std::optional<std::string> notes_error;  // the last failed notes generation

  static constexpr std::string_view record_name = "Meeting";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{
        required("id", &Meeting::id), required("started_at_ms", &Meeting::started_at_ms),
        required("duration_ms", &Meeting::duration_ms), defaulted("language", &Meeting::language),
        defaulted("segments", &Meeting::segments),
        defaulted("speaker_names", &Meeting::speaker_names),
        // Optional values that may also be left off the array form's end.
        defaulted("notes", &Meeting::notes), defaulted("notes_error", &Meeting::notes_error)};
  }
  bool operator==(const Meeting&) const = default;
};

// One line of the meeting list; written only.
struct MeetingSummary {
  std::string id;
  std::uint64_t started_at_ms = 0;
  std::uint64_t duration_ms = 0;
  std::string title;
  bool has_notes = false;
  std::uint64_t action_items = 0;  // a count, unlike the notes' list of the same name
  std::uint64_t segments = 0;      // a count, unlike the meeting's list of the same name

  static constexpr std::string_view record_name = "MeetingSummary";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("id", &MeetingSummary::id),
                      required("started_at_ms", &MeetingSummary::started_at_ms),
                      required("duration_ms", &MeetingSummary::duration_ms),
                      required("title", &MeetingSummary::title),
                      required("has_notes", &MeetingSummary::has_notes),
                      required("action_items", &MeetingSummary::action_items),
                      required("segments", &MeetingSummary::segments)};
  }
  bool operator==(const MeetingSummary&) const = default;
};

// The compact text of a meeting: the form the pages and the caption bridge receive.
std::string serialize_meeting(const Meeting& meeting);

// The pretty text of a meeting's file.
std::string meeting_file_text(const Meeting& meeting);

// The list line of `meeting`: its notes' title when it is not blank after trimming white
// space, else "Untitled meeting".
MeetingSummary meeting_summary(const Meeting& meeting);

}  // namespace quorbel::records
