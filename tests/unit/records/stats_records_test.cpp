/*
 * Builds vocabulary and filler records by hand, writes them with write_compact and compares the
 * exact text. No statistic is computed here: the numbers only have to come out unchanged, in the
 * expected field order and number format. The table calls the writer while it is being built, and
 * the loop then compares the finished strings.
 */
#include "records/stats_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/json_write.h"

namespace quorbel::records {
namespace {

TEST(StatsRecords, ResultsAreCompactWithEveryFieldInOrder) {
  VocabularyStats empty;
  // The remaining counts and lists come from the struct's own initial values and must appear as 0
  // and [] rather than be left out.
  empty.window_words = 1000;

  VocabularyStats some;
  some.total_words = 2500;
  some.distinct_words = 3;
  some.used_once = 1;
  some.coverage_50 = 1;
  some.coverage_80 = 2;
  some.coverage_90 = 3;
  // The second window's time lies before year 1 and has an empty date. Both are written as given.
  some.windows = {VocabWindow{1, 1765000000, "2025-12-06", 2, 2},
                  VocabWindow{2, -62200000000, "", 3, 1}};
  some.window_words = 1000;
  some.top_content = {WordFreq{"caf\xc3\xa9", 7}};
  some.top_overall = {WordFreq{"the", 9}, WordFreq{"caf\xc3\xa9", 7}};
  some.rare_content = {"zephyr"};
  some.curve = {CurvePoint{1, 9}, CurvePoint{2, 7}};

  // The rates match total * 1000 / words: 4 in 2000 words is 2.0, 3 in 2000 is 1.5 and 1 in 3000
  // is a third.
  FillerTimelinePoint whole{1, 1765000000, "2025-12-06", 2000,
                            4, 4,          2.0,          {WordCount{"um", 4, "Pause."}}};
  FillerTimelinePoint half{2, 1765000100, "2025-12-06", 2000, 1, 3, 1.5, {}};
  FillerTimelinePoint tenth{3, 0, "1970-01-01", 3000, 1, 1, 1.0 / 3.0, {}};
  // JSON has no NaN, so this rate must be written as null.
  FillerTimelinePoint nan{4, 0, "", 0, 0, 0, std::numeric_limits<double>::quiet_NaN(), {}};

  struct Case {
    std::string name;
    std::string written;
    std::string expected;
  };
  // Lines with \xc3\xa9 are ordinary literals because a raw string would keep the backslashes as
  // text. The last two rows cut the output at "rate", finding the position in one call's result
  // and applying it to a second call's, which works because equal input gives equal text.
  const Case cases[] = {
      {"no usable dictations", write_compact(empty),
       R"({"total_words":0,"distinct_words":0,"used_once":0,"coverage_50":0,"coverage_80":0,)"
       R"("coverage_90":0,"windows":[],"window_words":1000,"top_content":[],"top_overall":[],)"
       R"("rare_content":[],"curve":[]})"},
      {"every part filled", write_compact(some),
       R"({"total_words":2500,"distinct_words":3,"used_once":1,"coverage_50":1,"coverage_80":2,)"
       R"("coverage_90":3,"windows":[{"index":1,"end_unix":1765000000,"end_date":"2025-12-06","distinct":2,"fresh":2},)"
       R"({"index":2,"end_unix":-62200000000,"end_date":"","distinct":3,"fresh":1}],"window_words":1000,)"
       "\"top_content\":[{\"word\":\"caf\xc3\xa9\",\"count\":7}],"
       "\"top_overall\":[{\"word\":\"the\",\"count\":9},{\"word\":\"caf\xc3\xa9\",\"count\":7}],"
       R"("rare_content":["zephyr"],"curve":[{"rank":1,"count":9},{"rank":2,"count":7}]})"},
      {"empty timeline", write_compact(std::vector<FillerTimelinePoint>{}), "[]"},
      {"whole rate keeps its fraction", write_compact(whole),
       R"({"index":1,"end_unix":1765000000,"end_date":"2025-12-06","words":2000,"transcripts":4,)"
       R"("total":4,"rate":2.0,"counts":[{"word":"um","count":4,"alternative":"Pause."}]})"},
      {"rate of three in two thousand", write_compact(std::vector<FillerTimelinePoint>{half}),
       R"([{"index":2,"end_unix":1765000100,"end_date":"2025-12-06","words":2000,"transcripts":1,)"
       R"("total":3,"rate":1.5,"counts":[]}])"},
      {"rate at f64 width", write_compact(tenth).substr(write_compact(tenth).find("\"rate\"")),
       R"("rate":0.3333333333333333,"counts":[]})"},
      {"a rate that is not finite", write_compact(nan).substr(write_compact(nan).find("\"rate\"")),
       R"("rate":null,"counts":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.written, c.expected);
  }
}

}  // namespace
}  // namespace quorbel::records
