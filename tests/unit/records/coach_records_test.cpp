/*
 * Follows a language analysis through its life: read from the model's answer, stored compactly,
 * loaded back, and condensed into a history of one point per date. Expected values come from
 * model_analysis(), which mirrors the JSON built by content(), so the two must be changed
 * together. The storage tests separate three situations: nothing usable yet, a file that cannot be
 * read, and a damaged file that the next save must move aside instead of overwriting.
 */
#include "records/coach_records.h"

#include <gtest/gtest.h>

#include "record_cases.h"
#include "records/json_write.h"

namespace quorbel::records {
namespace {

// The seven members the model must send, with `rest` appended inside the object.
std::string content(const std::string& rest = "",
                    const std::string& weak = R"({"phrase":"kind of","better":"somewhat"})",
                    const std::string& score = "72") {
  // The score is pasted in as raw JSON so that a case can pass 72.5 or -1. The text for rest must
  // begin with its own comma, because it lands directly after the last member.
  return R"({"score":)" + score +
         R"(,"breakdown":{"vocabulary":70,"grammar":80,"fluency":75,"fillers":60,"variety":65},)"
         R"("summary":"Clear.","top_filler_words":[{"word":"um","count":4}],"weak_phrases":[)" +
         weak + R"(],"actionable_advice":["Pause instead of um."],"encouragement":"Keep going.")" +
         rest + "}";
}

// What content() must read as with its default arguments. The fields that the coach adds later
// keep their defaults, and the filler's alternative, which the model does not send, is empty.
LanguageAnalysis model_analysis() {
  LanguageAnalysis a;
  a.score = 72;
  a.breakdown = ScoreBreakdown{70, 80, 75, 60, 65};
  a.summary = "Clear.";
  a.top_filler_words = {WordCount{"um", 4, ""}};
  a.weak_phrases = {WeakPhrase{"kind of", "somewhat"}};
  a.actionable_advice = {"Pause instead of um."};
  a.encouragement = "Keep going.";
  return a;
}

TEST(CoachRecords, AnalysisReadsTheModelsAnswerAndTheStoredFile) {
  LanguageAnalysis with_coach_fields = model_analysis();
  with_coach_fields.transcript_count = 12;
  // A negative time is accepted, unlike a negative score or transcript count.
  with_coach_fields.generated_at_unix = -3;
  with_coach_fields.vocabulary_suggestions = {
      VocabSuggestion{"terse", "adjective", "Brief.", "A terse note.", "You ramble."}};
  with_coach_fields.corpus_word_count = 900;
  with_coach_fields.filler_counts = {WordCount{"like", 2, "Drop it."}};

  // The closing bracket is left off on purpose: each case adds its own end, either at once for
  // seven elements or after further ones.
  const std::string seven =
      R"([72,[70,80,75,60,65],"Clear.",[["um",4]],[["kind of","somewhat"]],["Pause instead of um."],"Keep going.")";
  LanguageAnalysis seven_plus_one = model_analysis();
  seven_plus_one.transcript_count = 5;

  // The error column is computed from this text. find gives the zero-based start of "kind of",
  // whose nine characters with quotes are followed by the brace; counted from one, that brace is
  // at the start plus 10.
  const std::string missing_better = content("", R"({"phrase":"kind of"})");
  // The first seven fields are required and the last five optional, in arrays too: seven, eight or
  // twelve elements read, with an eighth taken as transcript_count, but six fail. The error still
  // names the full length of 12. A nested suggestion has no optional part, so four of its five
  // elements are not enough.
  testing::expect_reads<LanguageAnalysis>({
      {"the model's seven fields, the rest defaulted", content(), model_analysis(), ""},
      {"the coach's fields given are read",
       content(
           R"(,"transcript_count":12,"generated_at_unix":-3,"vocabulary_suggestions":[{"word":"terse","part_of_speech":"adjective","definition":"Brief.","example":"A terse note.","why":"You ramble."}],"corpus_word_count":900,"filler_counts":[{"word":"like","count":2,"alternative":"Drop it."}])"),
       with_coach_fields, ""},
      {"array form of seven", seven + "]", model_analysis(), ""},
      {"array form of eight", seven + ",5]", seven_plus_one, ""},
      {"array form of twelve",
       seven +
           R"(,12,-3,[["terse","adjective","Brief.","A terse note.","You ramble."]],900,[["like",2,"Drop it."]]])",
       with_coach_fields, ""},
      {"a suggestion in array form of four",
       seven + R"(,12,-3,[["terse","adjective","Brief.","A terse note."]]])", std::nullopt,
       "invalid length 4, expected struct VocabSuggestion with 5 elements"},
      {"array form of six", R"([72,[70,80,75,60,65],"Clear.",[],[],[]])", std::nullopt,
       "invalid length 6, expected struct LanguageAnalysis with 12 elements at line 1 column 39"},
      {"a weak phrase without its better one", missing_better, std::nullopt,
       "missing field `better` at line 1 column " +
           std::to_string(missing_better.find(R"("kind of"})") + 10)},
      {"no top filler words although they are replaced",
       R"({"score":1,"breakdown":[1,1,1,1,1],"summary":"","weak_phrases":[],"actionable_advice":[],"encouragement":""})",
       std::nullopt, "missing field `top_filler_words` at line 1 column 108"},
      {"fractional score", content("", R"({"phrase":"a","better":"b"})", "72.5"), std::nullopt,
       "invalid type: floating point `72.5`, expected u32 at line 1 column 13"},
      {"negative score", content("", R"({"phrase":"a","better":"b"})", "-1"), std::nullopt,
       "invalid value: integer `-1`, expected u32 at line 1 column 11"},
      {"negative transcript count names usize", content(R"(,"transcript_count":-1)"), std::nullopt,
       "invalid value: integer `-1`, expected usize"},
      {"a sub-score missing",
       R"({"score":1,"breakdown":{"vocabulary":1,"grammar":1,"fluency":1,"fillers":1}})",
       std::nullopt, "missing field `variety` at line 1 column 75"},
      {"wrapped in a code fence", "```json\n" + content() + "\n```", std::nullopt,
       "expected value at line 1 column 1"},
  });
}

TEST(CoachRecords, AnalysisFromTheAnswersFirstChoice) {
  auto answer = [](std::vector<std::string> contents) {
    language::ChatResponse r;
    // The nested braces build a choice around a message around its content.
    for (auto& c : contents) r.choices.push_back({{c}});
    return r;
  };
  const std::string prose = "Here is the analysis: " + content();
  struct Case {
    std::string name;
    language::ChatResponse answer;
    std::optional<LanguageAnalysis> value;
    std::string error;
  };
  // A missing choice and an empty content give the same error. Only the first choice counts: the
  // second one, {}, would fail for lack of a score. White space around the object is accepted but
  // prose is not, and a parse error carries the whole body so that the model's reply can be seen.
  const Case cases[] = {
      {"no choice", answer({}), std::nullopt, "empty response from analysis API"},
      {"empty content", answer({""}), std::nullopt, "empty response from analysis API"},
      {"first of two choices", answer({" \n" + content() + "\n", "{}"}), model_analysis(), ""},
      {"prose around the object", answer({prose}), std::nullopt,
       "failed to parse analysis JSON: expected value at line 1 column 1 — body: " + prose},
      {"a field missing", answer({R"({"score":1})"}), std::nullopt,
       R"(failed to parse analysis JSON: missing field `breakdown` at line 1 column 11 — body: {"score":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = analysis_from_answer(c.answer);
    if (c.value) {
      ASSERT_TRUE(got.ok()) << got.error_text();
      EXPECT_EQ(*got, *c.value);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error_text(), c.error);
    }
  }
}

TEST(CoachRecords, HistoryPointReadsWithDefaultsAndCopiesAnAnalysis) {
  // Three fields are required and three optional, with the same rule for arrays: three elements
  // read, two do not. A filler may leave out its alternative, but null is not taken as absent.
  testing::expect_reads<HistoryPoint>({
      {"three required", R"({"score":70,"date_str":"2025-03-10","generated_at_unix":1765000000})",
       HistoryPoint{70, "2025-03-10", 1765000000, {}, 0, {}}, ""},
      {"array form of three", R"([70,"2025-03-10",-1])",
       HistoryPoint{70, "2025-03-10", -1, {}, 0, {}}, ""},
      {"array form of two", R"([70,"2025-03-10"])", std::nullopt,
       "invalid length 2, expected struct HistoryPoint with 6 elements at line 1 column 17"},
      {"a filler without alternative",
       R"({"score":1,"date_str":"d","generated_at_unix":0,"filler_counts":[{"word":"um","count":2}]})",
       HistoryPoint{1, "d", 0, {}, 0, {WordCount{"um", 2, ""}}}, ""},
      {"alternative null",
       R"({"score":1,"date_str":"d","generated_at_unix":0,"top_filler_words":[{"word":"um","count":2,"alternative":null}]})",
       std::nullopt, "invalid type: null, expected a string at line 1 column 109"},
  });

  LanguageAnalysis a = model_analysis();
  a.generated_at_unix = 1765000000;
  a.corpus_word_count = 900;
  a.filler_counts = {WordCount{"um", 4, "Pause."}, WordCount{"like", 1, "Drop it."}};
  a.top_filler_words = a.filler_counts;
  // The date is the caller's argument and is not worked out from generated_at_unix, which here
  // falls on a different day.
  EXPECT_EQ(history_point_from(a, "2025-03-10"),
            (HistoryPoint{72, "2025-03-10", 1765000000, a.filler_counts, 900, a.filler_counts}));
}

TEST(CoachRecords, RequestBodyIsCompactWithItsFixedValues) {
  // Only the two message texts come from the caller; coach_request supplies the model, both
  // sampling values and the response format.
  CoachRequest body = coach_request("Grade \"this\".\nBe kind.", "Sample: caf\xc3\xa9");
  EXPECT_EQ(write_compact(body),
            R"({"model":"llama-3.3-70b-versatile","temperature":0.85,"top_p":0.95,)"
            R"("response_format":{"type":"json_object"},"messages":[)"
            R"({"role":"system","content":"Grade \"this\".\nBe kind."},)"
            "{\"role\":\"user\",\"content\":\"Sample: caf\xc3\xa9\"}]}");
}

TEST(CoachRecords, AnalysisSavedOverAFileThatDoesNotReadKeepsItAside) {
  testing::TempDir dir;
  const auto path = dir / "language.json";
  // Cut off in the middle of the object, as an interrupted write might leave it.
  testing::write_bytes(path, "{\"score\": 7");
  ASSERT_TRUE(save_language_analysis(path, model_analysis()).ok());
  auto back = load_language_analysis(path);
  ASSERT_TRUE(back.ok()) << back.error_text();
  // ok() alone would prove little, because a file that does not parse also loads without error,
  // just with no value.
  EXPECT_TRUE(back->has_value());
  int kept = 0;
  // save_language_analysis takes no time from the caller, so the suffix is unknown and the copy
  // has to be found by its prefix.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (!e.path().filename().string().starts_with("language.json.corrupt-")) continue;
    ++kept;
    EXPECT_EQ(testing::read_bytes(e.path()), "{\"score\": 7");
  }
  // Exactly one copy: none would mean the old bytes were lost.
  EXPECT_EQ(kept, 1);
}

TEST(CoachRecords, AnalysisIsStoredCompactWithEveryField) {
  testing::TempDir dir;
  const auto path = dir / "language.json";
  LanguageAnalysis a = model_analysis();
  ASSERT_TRUE(save_language_analysis(path, a).ok());
  // All twelve fields are written even at their defaults, as is the filler's empty alternative.
  // The bytes also fix the key order.
  EXPECT_EQ(
      testing::read_bytes(path),
      R"({"score":72,"breakdown":{"vocabulary":70,"grammar":80,"fluency":75,"fillers":60,"variety":65},)"
      R"("summary":"Clear.","top_filler_words":[{"word":"um","count":4,"alternative":""}],)"
      R"("weak_phrases":[{"phrase":"kind of","better":"somewhat"}],"actionable_advice":["Pause instead of um."],)"
      R"("encouragement":"Keep going.","transcript_count":0,"generated_at_unix":0,"vocabulary_suggestions":[],)"
      R"("corpus_word_count":0,"filler_counts":[]})");
  auto back = load_language_analysis(path);
  ASSERT_TRUE(back.ok()) << back.error_text();
  // Compared as an optional, so a load that found nothing fails here as well.
  EXPECT_EQ(*back, std::optional<LanguageAnalysis>(a));
}

TEST(CoachRecords, StoredAnalysisAndHistoryDistinguishMissingBadAndUnreadable) {
  testing::TempDir dir;
  const auto language = dir / "language.json";
  const auto history = dir / "coach_history.json";
  // The same bytes go into both files, and a case states what each loader makes of them: whether
  // an analysis is found and how many points the list gives.
  struct Case {
    std::string name;
    std::optional<std::string> bytes;  // none: no file
    bool directory = false;            // a folder where the file should be
    bool analysis_found = false;
    std::size_t points = 0;
    bool fails = false;
  };
  // Text that does not parse counts as nothing stored, but a folder in the file's place or invalid
  // UTF-8 is an error. The two-point list cannot pass as an analysis, having too few elements. In
  // the next case {"score":2} lacks its date, and that one bad point empties the whole list, the
  // good one included.
  const Case cases[] = {
      {"missing", std::nullopt},
      {"not JSON", std::string("{oops")},
      {"valid list, invalid analysis",
       std::string(R"([{"score":1,"date_str":"a","generated_at_unix":0},[2,"b",0]])"), false, false,
       2},
      {"one bad point empties the list",
       std::string(R"([{"score":1,"date_str":"a","generated_at_unix":0},{"score":2}])")},
      {"valid analysis, not a list", content(), false, true, 0},
      {"cannot be read", std::nullopt, true, false, 0, true},
      {"not UTF-8", std::string("[\"\xc3\"]"), false, false, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left a file or a folder under the name; remove_all clears either
    // and accepts a missing path.
    std::filesystem::remove_all(language);
    std::filesystem::remove_all(history);
    if (c.directory) {
      std::filesystem::create_directories(language);
      std::filesystem::create_directories(history);
    } else if (c.bytes) {
      testing::write_bytes(language, *c.bytes);
      testing::write_bytes(history, *c.bytes);
    }
    auto analysis = load_language_analysis(language);
    auto points = load_coach_history(history);
    ASSERT_EQ(analysis.ok(), !c.fails);
    ASSERT_EQ(points.ok(), !c.fails);
    if (c.fails) {
      EXPECT_FALSE(analysis.error_text().empty());
      // A failed result holds no value, so the checks below must not be reached.
      continue;
    }
    EXPECT_EQ(analysis->has_value(), c.analysis_found);
    EXPECT_EQ(points->size(), c.points);
  }
}

TEST(CoachRecords, HistoryKeepsOnePointPerDateWhereItFirstStood) {
  testing::TempDir dir;
  const auto path = dir / "coach_history.json";
  auto point = [](std::uint32_t score, std::string date) {
    // The time is derived from the score, so points of the same date stay distinguishable: scores
    // 1 and 3 give 10 and 30.
    return HistoryPoint{score, std::move(date), score * 10, {}, 0, {}};
  };
  ASSERT_TRUE(record_coach_history_point(path, point(1, "2025-03-10"), 1).ok());
  ASSERT_TRUE(record_coach_history_point(path, point(2, "2025-03-11"), 2).ok());
  // Repeats the date of the first point, so score 3 replaces score 1 in the first place and the
  // list does not grow.
  ASSERT_TRUE(record_coach_history_point(path, point(3, "2025-03-10"), 3).ok());
  EXPECT_EQ(
      testing::read_bytes(path),
      R"([{"score":3,"date_str":"2025-03-10","generated_at_unix":30,"top_filler_words":[],"corpus_word_count":0,"filler_counts":[]},)"
      R"({"score":2,"date_str":"2025-03-11","generated_at_unix":20,"top_filler_words":[],"corpus_word_count":0,"filler_counts":[]}])");
  // An earlier date than the others, yet it goes to the end: the list keeps the order of insertion
  // and is not sorted.
  ASSERT_TRUE(record_coach_history_point(path, point(4, "2025-03-09"), 4).ok());
  auto points = load_coach_history(path);
  ASSERT_TRUE(points.ok());
  EXPECT_EQ(*points, (std::vector<HistoryPoint>{point(3, "2025-03-10"), point(2, "2025-03-11"),
                                                point(4, "2025-03-09")}));
  // Replacing a point in a readable list must leave neither a moved-aside copy nor a temporary.
  EXPECT_EQ(testing::entries(dir.path()), std::vector<std::string>{"coach_history.json"});
}

TEST(CoachRecords, HistoryThatDoesNotReadIsMovedAsideBeforeTheNextPoint) {
  testing::TempDir dir;
  const auto path = dir / "coach_history.json";
  // The first point is sound and the second has a negative score, which makes the whole list
  // unreadable. The loader would report it as empty, so saving over it directly would lose the
  // good point.
  const std::string bad =
      R"([{"score":1,"date_str":"2025-03-10","generated_at_unix":0},{"score":-1}])";
  testing::write_bytes(path, bad);
  HistoryPoint p{5, "2025-03-12", 50, {}, 0, {}};
  // The time argument becomes the suffix of the copy, so the test can name the file exactly.
  ASSERT_TRUE(record_coach_history_point(path, p, 1765000000777).ok());
  EXPECT_EQ(testing::read_bytes(dir / "coach_history.json.corrupt-1765000000777"), bad);
  auto points = load_coach_history(path);
  ASSERT_TRUE(points.ok());
  // The new list starts with this point alone; the sound one stays in the copy and is not carried
  // over.
  EXPECT_EQ(*points, std::vector<HistoryPoint>{p});
}

}  // namespace
}  // namespace quorbel::records
