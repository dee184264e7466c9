/*
 * Checks how caption events, the in-call state and the settings patch are read from JSON, and how
 * a patch is merged into settings.json. The reading tables pair a body with either the expected
 * value or the exact error text. The merge tests compare the file's bytes afterwards, so both the
 * formatting and the decision to write or not are part of the contract.
 */
#include "records/caption_records.h"

#include <gtest/gtest.h>

#include "record_cases.h"
#include "records/json_write.h"
#include "records/settings.h"

namespace quorbel::records {
namespace {

TEST(CaptionRecords, BodiesReadWithTheirTexts) {
  const CaptionEvent ana{"c1", 1765000000000, "Ana", "Hi all"};
  // A row expects a value with an empty error, or nullopt with the error text. Positions point at
  // the end of the offending value, or at the closing bracket when something is missing: in the
  // event without ts, the event's own brace is character 47. A batch may lack its events, but an
  // event needs all four fields, and events given as null is refused.
  testing::expect_reads<CaptionBatch>({
      {"empty events", R"({"events":[]})", CaptionBatch{}, ""},
      {"empty object", "{}", CaptionBatch{}, ""},
      {"empty array", "[]", CaptionBatch{}, ""},
      {"one event and unknown keys",
       R"({"meeting":"abc","events":[{"id":"c1","ts":1765000000000,"name":"Ana","text":"Hi all","lang":"en"}]})",
       CaptionBatch{{ana}}, ""},
      {"events in array form", R"([[["c1",1765000000000,"Ana","Hi all"]]])", CaptionBatch{{ana}},
       ""},
      {"an event without ts", R"({"events":[{"id":"c1","name":"Ana","text":"Hi"}]})", std::nullopt,
       "missing field `ts` at line 1 column 47"},
      {"ts as text", R"({"events":[{"id":"c1","ts":"5","name":"Ana","text":"Hi"}]})", std::nullopt,
       "invalid type: string \"5\", expected u64 at line 1 column 30"},
      {"fractional ts", R"({"events":[{"id":"c1","ts":1.5,"name":"Ana","text":"Hi"}]})",
       std::nullopt, "invalid type: floating point `1.5`, expected u64 at line 1 column 30"},
      {"negative ts", R"({"events":[{"id":"c1","ts":-1,"name":"Ana","text":"Hi"}]})", std::nullopt,
       "invalid value: integer `-1`, expected u64 at line 1 column 29"},
      {"id as a number", R"({"events":[{"id":7,"ts":1,"name":"Ana","text":"Hi"}]})", std::nullopt,
       "invalid type: integer `7`, expected a string at line 1 column 18"},
      {"an event in array form of three", R"([[["c1",1,"Ana"]]])", std::nullopt,
       "invalid length 3, expected struct CaptionEvent with 4 elements at line 1 column 16"},
      {"events null", R"({"events":null})", std::nullopt,
       "invalid type: null, expected a sequence at line 1 column 14"},
  });
  // Unlike the batch, this record has no default: an absent in_call, a null and an empty array all
  // fail, so a malformed body cannot pass for having left the call.
  testing::expect_reads<MeetingState>({
      {"in a call, extra key ignored", R"({"in_call":true,"url":"https://x"})", MeetingState{true},
       ""},
      {"left the call", R"({"in_call":false})", MeetingState{false}, ""},
      {"array form", "[true]", MeetingState{true}, ""},
      {"empty object", "{}", std::nullopt, "missing field `in_call` at line 1 column 2"},
      {"null", R"({"in_call":null})", std::nullopt,
       "invalid type: null, expected a boolean at line 1 column 15"},
      {"text", R"({"in_call":"yes"})", std::nullopt,
       "invalid type: string \"yes\", expected a boolean at line 1 column 16"},
      {"empty array", "[]", std::nullopt,
       "invalid length 0, expected struct MeetingState with 1 element at line 1 column 2"},
  });
  // Absent and null both mean that the patch leaves the setting alone, while false is a real
  // change. The array form is stricter than the object form: {} is an empty patch, but [] lacks
  // its one element and fails.
  testing::expect_reads<Patch>({
      {"empty object", "{}", Patch{}, ""},
      {"null", R"({"auto_record_meetings":null})", Patch{}, ""},
      {"off", R"({"auto_record_meetings":false})", Patch{false}, ""},
      {"array form null", "[null]", Patch{}, ""},
      {"array form on", "[true]", Patch{true}, ""},
      {"empty array", "[]", std::nullopt,
       "invalid length 0, expected struct Patch with 1 element at line 1 column 2"},
      {"text", R"({"auto_record_meetings":"off"})", std::nullopt,
       "invalid type: string \"off\", expected a boolean at line 1 column 29"},
      {"not JSON", "auto_record_meetings=false", std::nullopt, "expected value at line 1 column 1"},
  });
}

TEST(CaptionRecords, PatchMergesIntoTheSettingsFile) {
  testing::TempDir dir;
  const auto path = dir / "settings.json";
  Settings custom = default_settings();
  custom.language = "de";
  custom.theme = "dark";
  // Copied after language and theme are set, so it differs from custom only in the patched field.
  // That lets the cases below prove that a merge keeps the other settings.
  Settings custom_off = custom;
  custom_off.auto_record_meetings = false;
  Settings defaults_off = default_settings();
  defaults_off.auto_record_meetings = false;

  struct Case {
    std::string name;
    std::optional<std::string> file;  // none: no settings.json
    Patch patch;
    Settings expected;
  };
  const Case cases[] = {
      {"missing file starts from defaults", std::nullopt, Patch{false}, defaults_off},
      {"missing file and an empty patch still writes", std::nullopt, Patch{}, default_settings()},
      {"other settings are kept", write_pretty(custom), Patch{false}, custom_off},
      {"an empty patch changes nothing", write_pretty(custom_off), Patch{}, custom_off},
      {"turning it back on", write_pretty(custom_off), Patch{true}, custom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is shared by the cases, so the file left by the previous one has to go before a
    // case without a file can start from nothing.
    std::filesystem::remove(path);
    if (c.file) testing::write_bytes(path, *c.file);
    ASSERT_TRUE(merge_patch_into_settings(path, c.patch).ok());
    // Comparing with write_pretty pins the layout as well as the values.
    EXPECT_EQ(testing::read_bytes(path), write_pretty(c.expected));
  }

  // Rewritten even when nothing changed: a compact file comes back pretty, unknown keys gone.
  testing::write_bytes(path,
                       R"({"hotkey_push_to_talk":"F9","hotkey_toggle":"F10","vocabulary":"",)"
                       R"("beep_on_start":true,"beep_on_stop":true,"type_into_focused_app":true,)"
                       R"("save_to_history":true,"old_key":1})");
  // Settings that the text leaves out, such as auto_record_meetings, take their defaults, so the
  // expected result departs from the defaults only in the two hotkeys.
  ASSERT_TRUE(merge_patch_into_settings(path, Patch{}).ok());
  Settings f9 = default_settings();
  f9.hotkey_push_to_talk = "F9";
  f9.hotkey_toggle = "F10";
  EXPECT_EQ(testing::read_bytes(path), write_pretty(f9));
}

TEST(CaptionRecords, UnreadableSettingsAreLeftUntouchedAndTheMergeFails) {
  testing::TempDir dir;
  const auto path = dir / "settings.json";
  struct Case {
    std::string name;
    std::string bytes;
  };
  // An empty file counts as damaged here, unlike a missing one, which the merge replaces with
  // defaults. The byte 0xfe cannot occur in UTF-8 at all.
  const Case cases[] = {
      {"bad syntax", R"({"hotkey_push_to_talk":"F9",)"},
      {"a required key missing", R"({"hotkey_push_to_talk":"F9"})"},
      {"not UTF-8", "{\"vocabulary\":\"\xfe\"}"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_bytes(path, c.bytes);
    // The patch carries a real change, so a merge that fell back to defaults would have something
    // to write and would destroy the user's text.
    auto status = merge_patch_into_settings(path, Patch{false});
    ASSERT_FALSE(status.ok());
    // The merge passes on the loader's own error. Loading again afterwards gives the same text
    // only because the file is unchanged.
    EXPECT_EQ(status.error_text(), load_settings(path).error_text());
    EXPECT_EQ(testing::read_bytes(path), c.bytes);
    // Neither a temporary nor a renamed copy may appear: settings stay in place when damaged,
    // whereas the coach's files are moved aside.
    EXPECT_EQ(testing::entries(dir.path()), std::vector<std::string>{"settings.json"});
  }
}

}  // namespace
}  // namespace quorbel::records
