// The language coach's records: the graded `LanguageAnalysis` the model returns (and the
// coach completes), its parts, the per-day `HistoryPoint` of the score history, and the
// fixed request body `CoachRequest`. Also the two files: language.json (the latest
// analysis, compact) and coach_history.json (a compact list of points, one per local
// date, in the order the dates were first analysed).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/chat_records.h"
#include "records/record.h"
#include "support/result.h"

namespace quorbel::records {

struct ScoreBreakdown {
  std::uint32_t vocabulary = 0;
  std::uint32_t grammar = 0;
  std::uint32_t fluency = 0;
  std::uint32_t fillers = 0;  // higher means fewer filler words
  std::uint32_t variety = 0;

  static constexpr std::string_view record_name = "ScoreBreakdown";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("vocabulary", &ScoreBreakdown::vocabulary),
                      required("grammar", &ScoreBreakdown::grammar),
                      required("fluency", &ScoreBreakdown::fluency),
                      required("fillers", &ScoreBreakdown::fillers),
                      required("variety", &ScoreBreakdown::variety)};
  }
  bool operator==(const ScoreBreakdown&) const = default;
};

// A filler word and how often it occurred.
struct WordCount {
  std::string word;
  std::uint32_t count = 0;
  std::string alternative;  // the matching rule's advice

  static constexpr std::string_view record_name = "WordCount";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("word", &WordCount::word), required("count", &WordCount::count),
                      defaulted("alternative", &WordCount::alternative)};
  }
  bool operator==(const WordCount&) const = default;
};

struct WeakPhrase {
  std::string phrase;
  std::string better;

  static constexpr std::string_view record_name = "WeakPhrase";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("phrase", &WeakPhrase::phrase),
                      required("better", &WeakPhrase::better)};
  }
  bool operator==(const WeakPhrase&) const = default;
};

struct VocabSuggestion {
  std::string word;
  std::string part_of_speech;
  std::string definition;
  std::string example;
  std::string why;

  static constexpr std::string_view record_name = "VocabSuggestion";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("word", &VocabSuggestion::word),
                      required("part_of_speech", &VocabSuggestion::part_of_speech),
                      required("definition", &VocabSuggestion::definition),
                      required("example", &VocabSuggestion::example),
                      required("why", &VocabSuggestion::why)};
  }
  bool operator==(const VocabSuggestion&) const = default;
};

// One coach analysis. The model's answer must carry the first seven fields (even
// `top_filler_words`, which the coach then replaces); the last five are the coach's own
// figures and default when absent.
struct LanguageAnalysis {
  std::uint32_t score = 0;
  ScoreBreakdown breakdown;
  std::string summary;
  std::vector<WordCount> top_filler_words;  // the first six of `filler_counts`
  std::vector<WeakPhrase> weak_phrases;
  std::vector<std::string> actionable_advice;
  std::string encouragement;
  std::uint64_t transcript_count = 0;  // "usize"
  std::int64_t generated_at_unix = 0;
  std::vector<VocabSuggestion> vocabulary_suggestions;
  std::uint64_t corpus_word_count = 0;  // "usize"
  std::vector<WordCount> filler_counts;

  static constexpr std::string_view record_name = "LanguageAnalysis";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{
        required("score", &LanguageAnalysis::score),
        required("breakdown", &LanguageAnalysis::breakdown),
        required("summary", &LanguageAnalysis::summary),
        required("top_filler_words", &LanguageAnalysis::top_filler_words),
        required("weak_phrases", &LanguageAnalysis::weak_phrases),
        required("actionable_advice", &LanguageAnalysis::actionable_advice),
        required("encouragement", &LanguageAnalysis::encouragement),
        defaulted<Usize>("transcript_count", &LanguageAnalysis::transcript_count),
        defaulted("generated_at_unix", &LanguageAnalysis::generated_at_unix),
        defaulted("vocabulary_suggestions", &LanguageAnalysis::vocabulary_suggestions),
        defaulted<Usize>("corpus_word_count", &LanguageAnalysis::corpus_word_count),
        defaulted("filler_counts", &LanguageAnalysis::filler_counts)};
  }
  bool operator==(const LanguageAnalysis&) const = default;
};

// One local date's point of the score history.
struct HistoryPoint {
  std::uint32_t score = 0;
  std::string date_str;  // "%Y-%m-%d"; unique within coach_history.json
  std::int64_t generated_at_unix = 0;
  std::vector<WordCount> top_filler_words;
  std::uint64_t corpus_word_count = 0;  // "usize"
  std::vector<WordCount> filler_counts;

  static constexpr std::string_view record_name = "HistoryPoint";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("score", &HistoryPoint::score),
                      required("date_str", &HistoryPoint::date_str),
                      required("generated_at_unix", &HistoryPoint::generated_at_unix),
                      defaulted("top_filler_words", &HistoryPoint::top_filler_words),
                      defaulted<Usize>("corpus_word_count", &HistoryPoint::corpus_word_count),
                      defaulted("filler_counts", &HistoryPoint::filler_counts)};
  }
  bool operator==(const HistoryPoint&) const = default;
};

struct ResponseFormat {
  std::string type;

  static constexpr std::string_view record_name = "ResponseFormat";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("type", &ResponseFormat::type)};
  }
};

struct CoachMessage {
  std::string role;
  std::string content;

  static constexpr std::string_view record_name = "CoachMessage";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("role", &CoachMessage::role),
                      required("content", &CoachMessage::content)};
  }
};

// The body of the coach's request; written only. Every analysis sends these values.
struct CoachRequest {
  std::string model = "llama-3.3-70b-versatile";
  float temperature = 0.85f;
  float top_p = 0.95f;
  ResponseFormat response_format{"json_object"};
  std::vector<CoachMessage> messages;

  static constexpr std::string_view record_name = "CoachRequest";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("model", &CoachRequest::model),
                      required("temperature", &CoachRequest::temperature),
                      required("top_p", &CoachRequest::top_p),
                      required("response_format", &CoachRequest::response_format),
                      required("messages", &CoachRequest::messages)};
  }
};

// The request with the system instructions first and the sample text second.
CoachRequest coach_request(std::string instructions, std::string request_text);

// The analysis in the first choice of the coach's chat answer, before the coach sets its
// own figures. The content must be exactly one analysis (white space around it allowed);
// nothing is cut out of it. Fails with "empty response from analysis API" when there is
// no choice or the content is empty, and with "failed to parse analysis JSON: <read
// error> — body: <content>" when the content does not read.
Result<LanguageAnalysis> analysis_from_answer(const language::ChatResponse& answer);

// The score history's point for `date_str`, copied from a completed analysis.
HistoryPoint history_point_from(const LanguageAnalysis& analysis, std::string date_str);

// language.json: none when the file is missing or does not hold a valid analysis (the
// read error is dropped); an error with the system's text when it exists but cannot be
// read.
Result<std::optional<LanguageAnalysis>> load_language_analysis(const std::filesystem::path& path);

// Replaces language.json with `analysis`, compact.
Status save_language_analysis(const std::filesystem::path& path, const LanguageAnalysis& analysis);

// coach_history.json: an empty list when the file is missing or its text is not a valid
// list of points (one bad point empties the whole list); an error with the system's text
// when it exists but cannot be read.
Result<std::vector<HistoryPoint>> load_coach_history(const std::filesystem::path& path);

// Puts `point` into coach_history.json: it takes the place of the point with the same
// `date_str`, else it is appended; the whole list is written back compact. A file that
// exists but does not read is first moved aside as "<name>.corrupt-<now_unix_ms>" and
// the list starts empty; when that fails, nothing is written and the error is returned.
Status record_coach_history_point(const std::filesystem::path& path, HistoryPoint point,
                                  std::uint64_t now_unix_ms);

}  // namespace quorbel::records
