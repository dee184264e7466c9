/*
 * Checks how text becomes word statistics: splitting into tokens, matching stop words, counting
 * filler phrases, and the two reports over a history, `vocabulary_stats` and `filler_timeline`.
 * The tests hand entries straight to the functions, without a store, and build texts of an exact
 * length where a window's edge matters. The two reports cut their windows differently: the
 * vocabulary's hold an exact number of words and may end inside an entry, the timeline's take
 * whole entries and may run over. Tests that compare dates first set the time zone to UTC.
 */
#include "language/word_stats.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "test_env/scoped_env.h"

namespace quorbel::language {
namespace {

using records::Entry;
using records::WordCount;

using test::ScopedTimeZone;

// `word_count` is given by hand and not counted from `text`, so a test can let the two disagree,
// as an entry with text but a count of 0 does. Setting `error` makes it a failed entry, which the
// reports leave out.
Entry entry(std::uint64_t id, std::uint64_t ts_ms, std::string text, std::uint64_t word_count,
            std::optional<std::string> error = std::nullopt) {
  Entry e;
  e.id = id;
  e.timestamp_unix_ms = ts_ms;
  e.duration_ms = 1000;
  e.word_count = word_count;
  e.text = std::move(text);
  e.error = std::move(error);
  return e;
}

// `n` words "w0 w1 ..." starting at `first`, each distinct.
std::string numbered_words(std::size_t first, std::size_t n, const std::string& stem = "w") {
  // Calls with ranges that don't overlap share no word: (0, 500) ends at w499 and (500, 500)
  // starts at w500, so together they give 1000 distinct words.
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (!out.empty()) out += ' ';
    out += stem + std::to_string(first + i);
  }
  return out;
}

// `n` copies of one word with single spaces between, to bring a text to an exact length; 0 gives
// an empty string.
std::string repeat(const std::string& word, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

TEST(SplitWords, TakesMaximalRunsOfLettersAndDigits) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
  };
  // The ill-formed text is written as two literals because a hex escape takes in all hex digits
  // that follow it: "\xffcd" would be read as one escape. Its last byte, \xc3, opens a two-byte
  // UTF-8 sequence that never comes, and it must neither join "cd" nor become a token.
  const Case cases[] = {
      {"empty", "", {}},
      {"only separators", " \t\n.,!?", {}},
      {"blanks and tab", "  one\ttwo\n", {"one", "two"}},
      {"accented letters and digits", "naïve café 2024!", {"naïve", "café", "2024"}},
      {"apostrophe splits", "don't", {"don", "t"}},
      {"case kept as given", "Hello WORLD", {"Hello", "WORLD"}},
      {"letters and digits together", "mp3 v2beta", {"mp3", "v2beta"}},
      {"dash and em dash separate", "well-known—really", {"well", "known", "really"}},
      {"non-Latin scripts", "привет мир 東京", {"привет", "мир", "東京"}},
      {"numeric letters and fractions", "Ⅻ ½x", {"Ⅻ", "½x"}},
      {"ill-formed bytes separate",
       "ab\xff"
       "cd\xc3",
       {"ab", "cd"}},
      {"emoji separates", "hi😀there", {"hi", "there"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_words(c.text), c.tokens);
  }
}

// The first and last entries pin the ends of both tables. `is_stop_word` looks in both languages
// and compares exactly: "The" isn't found, so a caller has to lower the word first. "don" is what
// `split_words` leaves of "don't", and "kodėl" is matched with and without its accent.
TEST(StopWords, ListsHoldTheirEntriesAndBothCount) {
  EXPECT_EQ(ENGLISH_STOP_WORDS.front(), "the");
  EXPECT_EQ(ENGLISH_STOP_WORDS.back(), "won");
  EXPECT_EQ(LITHUANIAN_STOP_WORDS.front(), "ir");
  EXPECT_EQ(LITHUANIAN_STOP_WORDS.back(), "čia");
  struct Case {
    const char* word;
    bool stop;
  };
  const Case cases[] = {{"the", true},   {"don", true},     {"ačiū", true}, {"kodel", true},
                        {"kodėl", true}, {"coffee", false}, {"The", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(is_stop_word(c.word), c.stop);
  }
}

TEST(CountFillers, CountsRulesInOrderOfCountThenTable) {
  struct Expect {
    std::string word;
    std::uint32_t count;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<Expect> expected;
  };
  // Matching works on whole tokens, whatever stands between them. "ok-ish" splits into "ok" and
  // "ish" and so counts as "okay", while "okayish" and "umbrella" are single tokens and match
  // nothing. "uhm umm" is one "uh" and one "um", a tie which the table settles with "um" first. In
  // "kind of sort of kind of well" the count of 2 leads, then "well" comes before "sort of"
  // because its rule stands earlier.
  const Case cases[] = {
      {"phrases across punctuation",
       "Um, you know, I mean... um",
       {{"um", 2}, {"you know", 1}, {"i mean", 1}}},
      {"empty text", "", {}},
      {"fillers inside longer words do not count",
       "The umbrella is ok-ish? No: okayish.",
       {{"okay", 1}}},
      {"ok and okay are one rule", "OK okay Ok", {{"okay", 3}}},
      {"uhm is uh, not um", "uhm umm", {{"um", 1}, {"uh", 1}}},
      {"ties keep table order", "so like", {{"like", 1}, {"so", 1}}},
      {"overlapping phrases each count", "you know you know", {{"you know", 2}}},
      {"phrase needs consecutive tokens", "you really know", {}},
      {"phrase across sentence end", "Thank you. Know this", {{"you know", 1}}},
      {"higher count first, then table order",
       "kind of sort of kind of well",
       {{"kind of", 2}, {"well", 1}, {"sort of", 1}}},
      {"upper-case letters are lowered",
       "BASICALLY ÜBER ACTUALLY",
       {{"basically", 1}, {"actually", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<WordCount> got = count_fillers(c.text);
    // The loop below indexes `expected` by the size of `got`, so a difference in length has to end
    // the test here.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].word, c.expected[i].word) << "at " << i;
      EXPECT_EQ(got[i].count, c.expected[i].count) << "at " << i;
    }
  }
}

// Each count carries its rule's advice in `alternative`. Both phrases occur once, so the table's
// order puts "like" first. Adding or removing a rule changes the 22 below.
TEST(CountFillers, CarriesTheRuleAdvice) {
  const auto got = count_fillers("like, you see");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].alternative,
            "Use 'such as' for examples, or just drop it: 'it's like good' → 'it's good'.");
  EXPECT_EQ(got[1].alternative, "Drop it; trust the listener to follow you.");
  ASSERT_EQ(filler_rules().size(), 22u);
  EXPECT_EQ(filler_rules()[0].advice,
            "Pause silently instead — a beat of silence sounds more confident than a filler.");
}

TEST(VocabularyStats, EmptyHistoryGivesZerosAndTheWindowSize) {
  const Entry failed = entry(2, 2000, "lots of words here", 4, "network down");
  const Entry no_words = entry(3, 3000, "stray text", 0);
  // The second list has texts but nothing to count: one entry failed, the other states 0 words.
  // Both must be passed over whatever their text holds. The trace shows the list's size, 0 or 2.
  for (const auto& entries : {std::vector<Entry>{}, std::vector<Entry>{failed, no_words}}) {
    SCOPED_TRACE(entries.size());
    const auto s = vocabulary_stats(entries, 1000);
    EXPECT_EQ(s.total_words, 0u);
    EXPECT_EQ(s.distinct_words, 0u);
    EXPECT_EQ(s.used_once, 0u);
    EXPECT_EQ(s.coverage_50, 0u);
    EXPECT_EQ(s.coverage_80, 0u);
    EXPECT_EQ(s.coverage_90, 0u);
    EXPECT_EQ(s.window_words, 1000u);
    EXPECT_TRUE(s.windows.empty());
    EXPECT_TRUE(s.top_content.empty());
    EXPECT_TRUE(s.top_overall.empty());
    EXPECT_TRUE(s.rare_content.empty());
    EXPECT_TRUE(s.curve.empty());
  }
  // A window size of 0 is raised to 1, and the raised value is what gets reported.
  EXPECT_EQ(vocabulary_stats({}, 0).window_words, 1u);
}

TEST(VocabularyStats, NumbersAreTokensButNotWords) {
  // The text has three tokens and the entry states 3 words, yet the total is 2: the vocabulary
  // counts from the text and leaves out "2024". Words are lowered, accents kept, and the tie is
  // listed alphabetically.
  const auto s = vocabulary_stats({entry(1, 1000, "Naïve café 2024!", 3)}, 1000);
  EXPECT_EQ(s.total_words, 2u);
  EXPECT_EQ(s.distinct_words, 2u);
  ASSERT_EQ(s.top_overall.size(), 2u);
  EXPECT_EQ(s.top_overall[0].word, "café");
  EXPECT_EQ(s.top_overall[1].word, "naïve");
}

TEST(VocabularyStats, WindowsHoldExactlyTheWindowSize) {
  // The days below begin at midnight UTC, so a zone to the west would give the date before.
  ScopedTimeZone tz("UTC0");
  // 2024-01-02T00:00:00Z and 2024-01-03T00:00:00Z.
  constexpr std::uint64_t kDay2 = 1704153600000;
  constexpr std::uint64_t kDay3 = 1704240000000;
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::uint64_t window;
    // The expected values stand in the order index, end_unix, end_date, distinct, fresh.
    std::vector<records::VocabWindow> windows;
  };
  // Words left over after the last full window make none: 2500 words give two windows and drop
  // 500. A window's end is the time of the entry holding its last word, cut to the second, so
  // kDay2 + 1500 ms gives 1704153601. In the last case the order shows in the date alone: oldest
  // first, the window is "x z x" and ends on the 3rd; in the order given it would be "x y x", with
  // the same counts but ending on the 2nd.
  const Case cases[] = {
      {"999 words make none", {entry(1, kDay2, numbered_words(0, 999), 999)}, 1000, {}},
      {"1000 words make one, all fresh",
       {entry(1, kDay2, numbered_words(0, 500), 500),
        entry(2, kDay2 + 1500, numbered_words(500, 500), 500)},
       1000,
       {{1, 1704153601, "2024-01-02", 1000, 1000}}},
      {"one entry closes several windows",
       {entry(1, kDay2, numbered_words(0, 2500), 2500)},
       1000,
       {{1, 1704153600, "2024-01-02", 1000, 1000}, {2, 1704153600, "2024-01-02", 1000, 1000}}},
      {"a window ends inside an entry, repeats are not fresh",
       // window 1: a b a (distinct 2); window 2: b c a (distinct 3, fresh only c)
       {entry(1, kDay2, "a b", 2), entry(2, kDay3, "a b c a d", 5)},
       3,
       {{1, 1704240000, "2024-01-03", 2, 2}, {2, 1704240000, "2024-01-03", 3, 1}}},
      {"entries are taken oldest first",
       {entry(2, kDay3, "x y", 2), entry(1, kDay2, "x z", 2)},
       3,
       {{1, 1704240000, "2024-01-03", 2, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = vocabulary_stats(c.entries, c.window);
    ASSERT_EQ(s.windows.size(), c.windows.size());
    for (std::size_t i = 0; i < s.windows.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(s.windows[i].index, c.windows[i].index);
      EXPECT_EQ(s.windows[i].end_unix, c.windows[i].end_unix);
      EXPECT_EQ(s.windows[i].end_date, c.windows[i].end_date);
      EXPECT_EQ(s.windows[i].distinct, c.windows[i].distinct);
      EXPECT_EQ(s.windows[i].fresh, c.windows[i].fresh);
    }
  }
}

TEST(VocabularyStats, RanksCoverageAndTopLists) {
  // Counts: the 6, zebra 3, apple 3, coffee 2, tea 1, it 1.
  const std::vector<Entry> entries = {
      entry(1, 1000, "The the THE zebra apple coffee", 6),
      entry(2, 2000, "the the the zebra apple coffee tea it zebra apple", 10),
  };
  // Upper and lower case count as one word, so "the" gets 3 from each entry. A coverage is the
  // number of top-ranked words whose counts together reach that share; the running sums here are
  // 6, 9, 12, 14, 15, 16.
  const auto s = vocabulary_stats(entries, 1000);
  EXPECT_EQ(s.total_words, 16u);
  EXPECT_EQ(s.distinct_words, 6u);
  EXPECT_EQ(s.used_once, 2u);
  // 6/16 < 0.5, 9/16 >= 0.5; 12/16 < 0.8, 14/16 >= 0.8; 15/16 >= 0.9.
  EXPECT_EQ(s.coverage_50, 2u);
  EXPECT_EQ(s.coverage_80, 4u);
  EXPECT_EQ(s.coverage_90, 5u);

  // Equal counts are listed alphabetically: "apple" comes before "zebra" though the text has them
  // the other way round.
  const std::vector<std::pair<std::string, std::uint32_t>> overall = {
      {"the", 6}, {"apple", 3}, {"zebra", 3}, {"coffee", 2}, {"it", 1}, {"tea", 1}};
  ASSERT_EQ(s.top_overall.size(), overall.size());
  ASSERT_EQ(s.curve.size(), overall.size());
  for (std::size_t i = 0; i < overall.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.top_overall[i].word, overall[i].first);
    EXPECT_EQ(s.top_overall[i].count, overall[i].second);
    // Ranks start at 1.
    EXPECT_EQ(s.curve[i].rank, i + 1);
    EXPECT_EQ(s.curve[i].count, overall[i].second);
  }
  ASSERT_EQ(s.top_content.size(), 4u);  // "the" and "it" are stop words
  EXPECT_EQ(s.top_content[0].word, "apple");
  EXPECT_EQ(s.top_content[3].word, "tea");
}

TEST(VocabularyStats, CoverageOfOneDominantWordIsOne) {
  // "go" alone makes 4 of 6 words, already past one half.
  const auto s = vocabulary_stats({entry(1, 1000, "go go go go home now", 6)}, 1000);
  EXPECT_EQ(s.coverage_50, 1u);
}

TEST(VocabularyStats, ListsAreCappedAtTheirLengths) {
  // 200 distinct words, each used twice, plus 30 rare ones.
  std::string text = numbered_words(0, 200, "word") + " " + numbered_words(0, 200, "word") + " " +
                     numbered_words(0, 30, "rare");
  // 230 distinct words exceed each list's length: 12, 12, 150 and 24. The 200 used twice can't be
  // rare, so the 30 "rare" words compete for 24 places, and the last word of the text comes first.
  const auto s = vocabulary_stats({entry(1, 1000, text, 430)}, 1000);
  EXPECT_EQ(s.top_overall.size(), 12u);
  EXPECT_EQ(s.top_content.size(), 12u);
  EXPECT_EQ(s.curve.size(), 150u);
  EXPECT_EQ(s.rare_content.size(), 24u);
  EXPECT_EQ(s.rare_content.front(), "rare29");  // newest first
}

TEST(VocabularyStats, RareContentTakesLongNewUnstoppedWordsNewestFirst) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::vector<std::string> rare;
  };
  // A rare word has at least four characters, occurs once in the whole history and is no stop
  // word. "ėda" has three letters in four bytes, so counting bytes would let it in. The list runs
  // backwards through entries and through the words inside each. With equal time stamps the input
  // order decides, not the id: the entry given last counts as newest, so "first" leads.
  const Case cases[] = {
      {"three letters never count", {entry(1, 1000, "cat dogs", 2)}, {"dogs"}},
      {"characters, not bytes", {entry(1, 1000, "žąsų ėda", 2)}, {"žąsų"}},
      {"stop words left out", {entry(1, 1000, "because theirs labai kodėl garden", 5)}, {"garden"}},
      {"repeated words left out", {entry(1, 1000, "tree tree bush", 3)}, {"bush"}},
      {"newest entry first, then backwards",
       {entry(2, 2000, "later words", 2), entry(1, 1000, "earlier text", 2)},
       {"words", "later", "text", "earlier"}},
      {"equal time stamps keep input order",
       {entry(2, 1000, "second", 1), entry(1, 1000, "first", 1)},
       {"first", "second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vocabulary_stats(c.entries, 1000).rare_content, c.rare);
  }
}

TEST(FillerTimeline, ClosesWindowsOfWholeEntries) {
  ScopedTimeZone tz("UTC0");
  constexpr std::uint64_t kDay2 = 1704153600000;                   // 2024-01-02T00:00:00Z
  // The padding word is no filler, so the two at the front are the whole count.
  const std::string filler_text = "um so " + repeat("word", 998);  // 1000 words, 2 fillers

  {
    SCOPED_TRACE("1999 words make no point");
    // 1000 + 999 stays one word short, and an unfinished window gives no point even though it
    // holds fillers.
    const std::vector<Entry> entries = {entry(1, kDay2, filler_text, 1000),
                                        entry(2, kDay2 + 1, repeat("word", 999), 999)};
    EXPECT_TRUE(filler_timeline(entries, 2000).empty());
  }
  {
    SCOPED_TRACE("reaching 2000 closes the window, the rest starts the next");
    // Sorted by time, entries 1 and 2 reach 1000 + 1001 = 2001 and close the window; entry 3
    // starts the next, which stays open. The failed entry falls between them in time and would
    // raise the total from 2 to 5 if it were counted.
    const std::vector<Entry> entries = {
        entry(3, kDay2 + 3000, "you", 1),  // newest first, as the store lists them
        entry(2, kDay2 + 2999, "more words " + repeat("word", 999) + " you", 1001),
        entry(1, kDay2, filler_text, 1000),
        entry(9, kDay2 + 1, "um um um", 3, "failed"),
    };
    const auto points = filler_timeline(entries, 2000);
    ASSERT_EQ(points.size(), 1u);
    const auto& p = points[0];
    EXPECT_EQ(p.index, 1u);
    // The end is entry 2's time, 1704153602.999 s, cut to the second.
    EXPECT_EQ(p.end_unix, 1704153602);
    EXPECT_EQ(p.end_date, "2024-01-02");
    EXPECT_EQ(p.words, 2001u);
    EXPECT_EQ(p.transcripts, 2u);
    EXPECT_EQ(p.total, 2u);
    // The rate is per thousand of the words the window really holds, 2001, not of the 2000 asked
    // for.
    EXPECT_DOUBLE_EQ(p.rate, 2.0 / 2001.0 * 1000.0);
    ASSERT_EQ(p.counts.size(), 2u);
    EXPECT_EQ(p.counts[0].word, "um");
    EXPECT_EQ(p.counts[1].word, "so");
  }
  {
    SCOPED_TRACE("texts are joined by a space, so a phrase spans entries");
    // The first two entries fill the window of 2, so one phrase in two words gives 1 / 2 * 1000 =
    // 500. "well" is a filler too but lands in the unfinished window and isn't counted.
    const std::vector<Entry> entries = {entry(1, kDay2, "you", 1), entry(2, kDay2 + 1, "know", 1),
                                        entry(3, kDay2 + 2, "well", 1)};
    const auto points = filler_timeline(entries, 2);
    ASSERT_EQ(points.size(), 1u);
    ASSERT_EQ(points[0].counts.size(), 1u);
    EXPECT_EQ(points[0].counts[0].word, "you know");
    EXPECT_DOUBLE_EQ(points[0].rate, 500.0);
  }
  {
    SCOPED_TRACE("rate of 3 fillers in 2000 words");
    // Three fillers and 1997 other words: 3 / 2000 * 1000 = 1.5.
    const std::vector<Entry> entries = {entry(1, kDay2, "um uh er " + repeat("word", 1997), 2000)};
    const auto points = filler_timeline(entries, 2000);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].total, 3u);
    EXPECT_DOUBLE_EQ(points[0].rate, 1.5);
  }
}

TEST(FillerTimeline, EmptyHistoryGivesNoPoints) { EXPECT_TRUE(filler_timeline({}, 2000).empty()); }

}  // namespace
}  // namespace quorbel::language
