/*
 * Checks the JSON that the vocabulary and filler commands give for a history store. A test fills a
 * store through `history_add`, passes it to the commands and compares the compact text, so the
 * order of the keys and the form of the numbers are pinned along with the values.
 */
#include "language/word_stats_commands.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "records/json_write.h"
#include "test_env/scoped_env.h"

namespace quorbel::language {
namespace {

using records::write_compact;

using test::ScopedTimeZone;

std::string words(const std::string& word, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + word;
  return out;
}

// The two window sizes differ: the vocabulary reports its 1000 even with nothing to count.
TEST(WordStatsCommands, EmptyHistoryGivesZerosAndNoPoints) {
  history::HistoryStore store(std::nullopt, 500);
  EXPECT_EQ(write_compact(cmd_vocabulary(store)),
            R"({"total_words":0,"distinct_words":0,"used_once":0,"coverage_50":0,)"
            R"("coverage_80":0,"coverage_90":0,"windows":[],"window_words":1000,)"
            R"("top_content":[],"top_overall":[],"rare_content":[],"curve":[]})");
  EXPECT_EQ(write_compact(cmd_filler_timeline(store)), "[]");
}

TEST(WordStatsCommands, UseWindowsOfOneAndTwoThousandWords) {
  // `end_date` is a local date. West of UTC this moment still falls on 2024-01-01.
  ScopedTimeZone zone("UTC0");
  history::HistoryStore store(std::nullopt, 500);
  records::Entry e;
  // The 999 ms show that `end_unix` is cut to the second, not rounded up.
  e.timestamp_unix_ms = 1704153600999;  // 2024-01-02T00:00:00.999Z
  e.duration_ms = 1;
  // 4 + 1996 words fill one filler window of 2000 exactly; the rate is 4 / 2000 * 1000 = 2.0.
  e.text = "um um um um " + words("word", 1996);
  e.word_count = 2000;
  history::history_add(store, e);

  const auto vocabulary = cmd_vocabulary(store);
  EXPECT_EQ(vocabulary.window_words, 1000u);
  EXPECT_EQ(vocabulary.windows.size(), 2u);
  EXPECT_EQ(write_compact(cmd_filler_timeline(store)),
            R"([{"index":1,"end_unix":1704153600,"end_date":"2024-01-02","words":2000,)"
            R"("transcripts":1,"total":4,"rate":2.0,"counts":[{"word":"um","count":4,)"
            R"("alternative":"Pause silently instead — a beat of silence sounds more )"
            R"(confident than a filler."}]}])");
}

}  // namespace
}  // namespace quorbel::language
