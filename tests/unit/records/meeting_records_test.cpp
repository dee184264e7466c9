/*
 * Checks the stored form of a meeting and the shorter line shown for it in a list. Reading is
 * tested on the meeting and its nested notes, topics and segments, in object and array form, with
 * the fault expected for each bad text. Writing is tested as the pretty file text and the compact
 * result, which must carry the same members in the same order. The last test covers
 * meeting_summary, which turns a whole meeting into a title, a notes flag and two counts.
 */
#include "records/meeting_records.h"

#include <gtest/gtest.h>

#include "record_cases.h"
#include "records/json_write.h"

namespace quorbel::records {
namespace {

// Holds just the three required members; everything else is what a reader must fill in when the
// key is absent. The tests build on it, so a new member with a default belongs here as well.
Meeting bare() {
  return Meeting{"20250310-091500", 1741594500000, 65000, "", {}, {}, std::nullopt, std::nullopt};
}

TEST(MeetingRecords, MeetingReadsWithDefaultsInBothForms) {
  // The same full value is expected from the object form and from the array form, which proves
  // that both map their parts to the same members. The object form leaves out summary, while the
  // array form has to give "" in its place because later elements follow.
  Meeting full = bare();
  full.language = "de";
  full.segments = {Segment{0, "you", "Hallo"}, Segment{20000, "others", "Hi"}};
  full.speaker_names = {{"SPEAKER_1", "Ana"}};
  full.notes =
      MeetingNotes{"Plan", "We planned.", "", {Topic{"Dates", {"Friday"}}}, {"you: send it"}};
  full.notes_error = "timed out";
  Meeting renamed = bare();
  renamed.speaker_names = {{"others", "Ben"}};

  // Three elements are enough in array form, although notes and notes_error can be null: here the
  // whole tail after duration_ms may be left out. Two are too few, since duration_ms is required.
  // A speaker named twice is a repeated map key, so the later name wins and no fault is raised.
  testing::expect_reads<Meeting>({
      {"three required only",
       R"({"id":"20250310-091500","started_at_ms":1741594500000,"duration_ms":65000})", bare(), ""},
      {"array form of three", R"(["20250310-091500",1741594500000,65000])", bare(), ""},
      {"notes and notes_error null",
       R"({"id":"20250310-091500","started_at_ms":1741594500000,"duration_ms":65000,"notes":null,"notes_error":null})",
       bare(), ""},
      {"every field",
       R"({"id":"20250310-091500","started_at_ms":1741594500000,"duration_ms":65000,"language":"de",)"
       R"("segments":[{"t_ms":0,"speaker":"you","text":"Hallo"},[20000,"others","Hi"]],)"
       R"("speaker_names":{"SPEAKER_1":"Ana"},"notes":{"title":"Plan","tldr":"We planned.",)"
       R"("key_topics":[{"heading":"Dates","points":["Friday"]}],"action_items":["you: send it"]},)"
       R"("notes_error":"timed out","extra":[1,{"a":null}]})",
       full, ""},
      {"array form of eight",
       R"(["20250310-091500",1741594500000,65000,"de",[[0,"you","Hallo"],[20000,"others","Hi"]],)"
       R"({"SPEAKER_1":"Ana"},["Plan","We planned.","",[["Dates",["Friday"]]],["you: send it"]],"timed out"])",
       full, ""},
      {"a speaker named twice keeps the later name",
       R"({"id":"20250310-091500","started_at_ms":1741594500000,"duration_ms":65000,"speaker_names":{"others":"Al","others":"Ben"}})",
       renamed, ""},
      {"array form of two", R"(["m1",5])", std::nullopt,
       "invalid length 2, expected struct Meeting with 8 elements at line 1 column 8"},
      {"no duration", R"({"id":"m","started_at_ms":1})", std::nullopt,
       "missing field `duration_ms` at line 1 column 28"},
      {"a negative offset",
       R"({"id":"m","started_at_ms":1,"duration_ms":1,"segments":[{"t_ms":-1,"speaker":"you","text":"a"}]})",
       std::nullopt, "invalid value: integer `-1`, expected u64 at line 1 column 66"},
      {"a fractional offset",
       R"({"id":"m","started_at_ms":1,"duration_ms":1,"segments":[[1.5,"you","a"]]})", std::nullopt,
       "invalid type: floating point `1.5`, expected u64 at line 1 column 60"},
      {"language null", R"({"id":"m","started_at_ms":1,"duration_ms":1,"language":null})",
       std::nullopt, "invalid type: null, expected a string at line 1 column 59"},
      {"a name that is not a string",
       R"({"id":"m","started_at_ms":1,"duration_ms":1,"speaker_names":{"a":1}})", std::nullopt,
       "invalid type: integer `1`, expected a string at line 1 column 66"},
  });
}

// title and tldr are required in the notes, and heading in a topic; the rest defaults to empty. So
// ["H"] is a complete topic, while [] fails with length 0. A fault deep inside a topic fails the
// notes as a whole.
TEST(MeetingRecords, NotesAndTopicsReadWithTheirDefaults) {
  testing::expect_reads<MeetingNotes>({
      {"title and tldr only", R"({"title":"T","tldr":"x"})", MeetingNotes{"T", "x", "", {}, {}},
       ""},
      {"array form of two", R"(["T","x"])", MeetingNotes{"T", "x", "", {}, {}}, ""},
      {"a topic with heading only", R"({"title":"T","tldr":"x","key_topics":[{"heading":"H"}]})",
       MeetingNotes{"T", "x", "", {Topic{"H", {}}}, {}}, ""},
      {"a topic in array form of one", R"({"title":"T","tldr":"x","key_topics":[["H"]]})",
       MeetingNotes{"T", "x", "", {Topic{"H", {}}}, {}}, ""},
      {"summary null", R"({"title":"T","tldr":"x","summary":null})", std::nullopt,
       "invalid type: null, expected a string at line 1 column 38"},
      {"an action item that is an object",
       R"({"title":"T","tldr":"x","action_items":[{"who":"you"}]})", std::nullopt,
       "invalid type: map, expected a string"},
      {"no tldr", R"({"title":"T"})", std::nullopt, "missing field `tldr` at line 1 column 13"},
      {"array form of one", R"(["T"])", std::nullopt,
       "invalid length 1, expected struct MeetingNotes with 5 elements at line 1 column 5"},
      {"a topic without heading", R"({"title":"T","tldr":"x","key_topics":[{"points":[]}]})",
       std::nullopt, "missing field `heading` at line 1 column 51"},
      {"an empty topic array", R"({"title":"T","tldr":"x","key_topics":[[]]})", std::nullopt,
       "invalid length 0, expected struct Topic with 2 elements at line 1 column 40"},
      {"a repeated heading",
       R"({"title":"T","tldr":"x","key_topics":[{"heading":"a","heading":"b"}]})", std::nullopt,
       "duplicate field `heading` at line 1 column 62"},
  });
  // A segment has no defaults, so both forms must give all three members.
  testing::expect_reads<Segment>({
      {"array form of two", R"([1,"you"])", std::nullopt,
       "invalid length 2, expected struct Segment with 3 elements at line 1 column 9"},
      {"no text", R"({"t_ms":1,"speaker":"you"})", std::nullopt,
       "missing field `text` at line 1 column 26"},
  });
}

TEST(MeetingRecords, FileIsPrettyAndResultsAreCompactWithNullNotes) {
  Meeting m = bare();
  m.language = "auto";
  m.segments = {Segment{1200, "you", "Good \"morning\""}};
  // Empty or missing parts are still written, as {} or null, so the file shows all eight members
  // even for a meeting without notes.
  EXPECT_EQ(meeting_file_text(m), R"({
  "id": "20250310-091500",
  "started_at_ms": 1741594500000,
  "duration_ms": 65000,
  "language": "auto",
  "segments": [
    {
      "t_ms": 1200,
      "speaker": "you",
      "text": "Good \"morning\""
    }
  ],
  "speaker_names": {},
  "notes": null,
  "notes_error": null
})");
  // Apart from white space this is the same document as the file text. A change to the member
  // order has to be made in both expectations.
  EXPECT_EQ(
      serialize_meeting(m),
      R"({"id":"20250310-091500","started_at_ms":1741594500000,"duration_ms":65000,"language":"auto",)"
      R"("segments":[{"t_ms":1200,"speaker":"you","text":"Good \"morning\""}],"speaker_names":{},)"
      R"("notes":null,"notes_error":null})");
  // Reading the file text must give back an equal meeting, including the notes that were written
  // as null and the escaped quotes in the segment.
  auto back = read_json<Meeting>(meeting_file_text(m));
  ASSERT_TRUE(back.ok()) << back.error_text();
  EXPECT_EQ(*back, m);

  // The payload of a transcript update is the segment list alone.
  EXPECT_EQ(write_compact(m.segments),
            R"([{"t_ms":1200,"speaker":"you","text":"Good \"morning\""}])");
  // An empty list stays as [] on one line, even in pretty layout.
  EXPECT_EQ(write_pretty(Topic{"Plan", {}}), "{\n  \"heading\": \"Plan\",\n  \"points\": []\n}");
  EXPECT_EQ(write_compact(Topic{"Plan", {}}), R"({"heading":"Plan","points":[]})");
}

TEST(MeetingRecords, ListLineNamesUntitledMeetingsAndCounts) {
  // The three segments are fixed, so the last count is 3 for any meeting built here, while the
  // number of items passed in sets the action item count.
  auto with_notes = [](std::string title, std::vector<std::string> items) {
    Meeting m = bare();
    m.segments = {Segment{0, "you", "a"}, Segment{1, "others", "b"}, Segment{2, "you", "c"}};
    m.notes = MeetingNotes{std::move(title), "t", "", {}, std::move(items)};
    return m;
  };
  struct Case {
    std::string name;
    Meeting meeting;
    MeetingSummary expected;
  };
  // Expected values follow the order id, start, duration, title, has_notes, action items,
  // segments. A blank title falls back to "Untitled meeting" but has_notes stays true, so the flag
  // depends on the notes and not on their title. White space is judged for the title as a whole: "
  // Plan " keeps its spaces. The last case includes U+3000, the ideographic space, so a check for
  // ASCII blanks alone would fail it.
  const Case cases[] = {
      {"no notes",
       bare(),
       {"20250310-091500", 1741594500000, 65000, "Untitled meeting", false, 0, 0}},
      {"blank title",
       with_notes("   ", {"x"}),
       {"20250310-091500", 1741594500000, 65000, "Untitled meeting", true, 1, 3}},
      {"title kept unchanged",
       with_notes(" Plan ", {"x", "y"}),
       {"20250310-091500", 1741594500000, 65000, " Plan ", true, 2, 3}},
      {"title of other white space",
       with_notes("\t\xe3\x80\x80\n", {}),
       {"20250310-091500", 1741594500000, 65000, "Untitled meeting", true, 0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(meeting_summary(c.meeting), c.expected);
  }
  // In the written line action_items and segments are numbers, not the lists that carry the same
  // names in the full meeting.
  EXPECT_EQ(write_compact(std::vector<MeetingSummary>{meeting_summary(with_notes("Plan", {"x"}))}),
            R"([{"id":"20250310-091500","started_at_ms":1741594500000,"duration_ms":65000,)"
            R"("title":"Plan","has_notes":true,"action_items":1,"segments":3}])");
}

}  // namespace
}  // namespace quorbel::records
