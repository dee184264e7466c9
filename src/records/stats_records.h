// The word statistics handed to the pages: the vocabulary figures and the filler-word
// timeline. Built afresh on every call and written compact, never stored or read back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/coach_records.h"
#include "records/record.h"

namespace quorbel::records {

// One complete window of consecutive words.
struct VocabWindow {
  std::uint64_t index = 0;  // from 1
  // Signed, so a moment before 1970 can be held as a negative number.
  std::int64_t end_unix = 0;
  // When this is empty, `end_unix` still tells where the window ends.
  std::string end_date;  // "" when outside the calendar
  std::uint64_t distinct = 0;
  std::uint64_t fresh = 0;

  static constexpr std::string_view record_name = "VocabWindow";
  static constexpr auto record_fields() {
    using namespace fields;
    // Pairs each written name with a pointer to its member. The name is plain text that the
    // compiler does not check against the member: renaming a member breaks the build at the
    // pointer, while the string would keep the old name. A member left out of the tuple goes
    // unseen by code that works from record_fields().
    return std::tuple{
        required("index", &VocabWindow::index), required("end_unix", &VocabWindow::end_unix),
        required("end_date", &VocabWindow::end_date), required("distinct", &VocabWindow::distinct),
        required("fresh", &VocabWindow::fresh)};
  }
};

struct WordFreq {
  std::string word;
  // 32 bits wide, while the totals in VocabularyStats have 64. Add counts up in a 64-bit variable,
  // since a 32-bit sum wraps past 4294967295.
  std::uint32_t count = 0;

  static constexpr std::string_view record_name = "WordFreq";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("word", &WordFreq::word), required("count", &WordFreq::count)};
  }
};

// The rank is stored beside the count, so a point keeps its meaning even in a list that skips
// ranks.
struct CurvePoint {
  std::uint64_t rank = 0;  // from 1
  std::uint32_t count = 0;

  static constexpr std::string_view record_name = "CurvePoint";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("rank", &CurvePoint::rank), required("count", &CurvePoint::count)};
  }
};

struct VocabularyStats {
  // The zero defaults matter: without them a record filled in part could hold indeterminate
  // numbers.
  std::uint64_t total_words = 0;
  std::uint64_t distinct_words = 0;
  std::uint64_t used_once = 0;
  std::uint64_t coverage_50 = 0;
  std::uint64_t coverage_80 = 0;
  std::uint64_t coverage_90 = 0;
  std::vector<VocabWindow> windows;
  // VocabWindow carries no word count of its own, unlike FillerTimelinePoint with its `words`.
  std::uint64_t window_words = 0;
  std::vector<WordFreq> top_content;
  std::vector<WordFreq> top_overall;
  // Bare words without counts, unlike the two WordFreq lists above.
  std::vector<std::string> rare_content;
  std::vector<CurvePoint> curve;

  static constexpr std::string_view record_name = "VocabularyStats";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("total_words", &VocabularyStats::total_words),
                      required("distinct_words", &VocabularyStats::distinct_words),
                      required("used_once", &VocabularyStats::used_once),
                      required("coverage_50", &VocabularyStats::coverage_50),
                      required("coverage_80", &VocabularyStats::coverage_80),
                      required("coverage_90", &VocabularyStats::coverage_90),
                      required("windows", &VocabularyStats::windows),
                      required("window_words", &VocabularyStats::window_words),
                      required("top_content", &VocabularyStats::top_content),
                      required("top_overall", &VocabularyStats::top_overall),
                      required("rare_content", &VocabularyStats::rare_content),
                      required("curve", &VocabularyStats::curve)};
  }
};

// One window of the filler-word timeline.
struct FillerTimelinePoint {
  std::uint64_t index = 0;  // from 1
  std::int64_t end_unix = 0;
  std::string end_date;  // "" when outside the calendar
  std::uint64_t words = 0;
  std::uint64_t transcripts = 0;
  std::uint32_t total = 0;
  // For example, 3 fillers in 1500 words give 3 * 1000 / 1500 = 2.0, written with its fraction and
  // not as 2. The formula needs `words` above 0.
  double rate = 0.0;  // fillers per 1000 words; written as a float even when whole
  std::vector<WordCount> counts;

  static constexpr std::string_view record_name = "FillerTimelinePoint";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("index", &FillerTimelinePoint::index),
                      required("end_unix", &FillerTimelinePoint::end_unix),
                      required("end_date", &FillerTimelinePoint::end_date),
                      required("words", &FillerTimelinePoint::words),
                      required("transcripts", &FillerTimelinePoint::transcripts),
                      required("total", &FillerTimelinePoint::total),
                      required("rate", &FillerTimelinePoint::rate),
                      required("counts", &FillerTimelinePoint::counts)};
  }
};

}  // namespace quorbel::records
