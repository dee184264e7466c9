/*
 * Checks how the answer of speaker diarization is read from JSON, through one table of bodies with
 * either the expected record or the exact error text. The answer may carry an error, a list of
 * segments, both or neither, and the reader only reports what is there: deciding which of the two
 * counts is left to its caller.
 */
#include "records/diarize_records.h"

#include <gtest/gtest.h>

#include "record_cases.h"

namespace quorbel::records {
namespace {

TEST(DiarizeRecords, AnswerReadsWithErrorFirstAndBothFieldsOptional) {
  const std::vector<DiarizeSegment> lines{{0, "SPEAKER_0", "Hi"}, {2500, "SPEAKER_1", "Hello"}};
  // Error comes before segments in array form, so a lone element is the error, and a shorter array
  // is filled with defaults. An array of three fails at column 10, where the surplus 1 stands. An
  // empty error is kept apart from none: "" gives a present, empty text, while null gives nullopt.
  // Segments have no such leniency: null is not an empty list, each line needs its three fields,
  // and an offset must be a whole number from zero up.
  testing::expect_reads<DiarizeResponse>({
      {"segments only",
       R"({"segments":[{"t_ms":0,"speaker":"SPEAKER_0","text":"Hi"},{"t_ms":2500,"speaker":"SPEAKER_1","text":"Hello"}]})",
       DiarizeResponse{std::nullopt, lines}, ""},
      {"error only", R"({"error":"audio too short"})", DiarizeResponse{"audio too short", {}}, ""},
      {"an empty error still counts", R"({"error":"","segments":[[0,"SPEAKER_0","Hi"]]})",
       DiarizeResponse{"", {lines[0]}}, ""},
      {"error null is none", R"({"error":null,"segments":[]})", DiarizeResponse{}, ""},
      {"empty object", "{}", DiarizeResponse{}, ""},
      {"empty array", "[]", DiarizeResponse{}, ""},
      {"array of one holds the error", R"(["boom"])", DiarizeResponse{"boom", {}}, ""},
      {"array of one null", "[null]", DiarizeResponse{}, ""},
      {"array of two", R"([null,[[0,"SPEAKER_0","Hi"],[2500,"SPEAKER_1","Hello"]]])",
       DiarizeResponse{std::nullopt, lines}, ""},
      {"unknown keys at both levels",
       R"({"model":"x","segments":[{"t_ms":0,"speaker":"SPEAKER_0","confidence":0.9,"text":"Hi"}],"took_ms":12})",
       DiarizeResponse{std::nullopt, {lines[0]}}, ""},
      {"segments null", R"({"segments":null})", std::nullopt,
       "invalid type: null, expected a sequence at line 1 column 16"},
      {"a negative offset", R"({"segments":[{"t_ms":-1,"speaker":"A","text":"a"}]})", std::nullopt,
       "invalid value: integer `-1`, expected u64 at line 1 column 23"},
      {"a fractional offset", R"({"segments":[[1.5,"A","a"]]})", std::nullopt,
       "invalid type: floating point `1.5`, expected u64 at line 1 column 17"},
      {"a line of two elements", R"([null,[[1,"A"]]])", std::nullopt,
       "invalid length 2, expected struct DiarizeSegment with 3 elements at line 1 column 14"},
      {"array of three", "[null,[],1]", std::nullopt, "trailing characters at line 1 column 10"},
      {"error that is not text", R"({"error":1})", std::nullopt,
       "invalid type: integer `1`, expected a string at line 1 column 10"},
      {"not a record", "\"done\"", std::nullopt,
       "invalid type: string \"done\", expected struct DiarizeResponse at line 1 column 6"},
      {"a line without speaker", R"({"segments":[{"t_ms":1,"text":"a"}]})", std::nullopt,
       "missing field `speaker` at line 1 column 34"},
  });
}

}  // namespace
}  // namespace quorbel::records
