// The language coach: the graded sample, the request the backend sees, the answers it
// can give, and the two files a successful analysis leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "auth/access_token.h"
#include "coach_fixture.h"
#include "language/coach_history.h"
#include "language/coach_prompt.h"
#include "language/coach_sample.h"
#include "language/language_coach.h"
#include "log_capture/log_capture.h"
#include "records/coach_records.h"
#include "records/json_read.h"
#include "records/json_write.h"
#include "support/local_calendar.h"
#include "support/log.h"

namespace quorbel::language {
namespace {

namespace fs = std::filesystem;
using testing::kModelAnalysis;
using testing::SignedInCoach;
using testing::words_text;

// Opened as binary so that the bytes can be compared with what the writer produced, without
// line-end translation. A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The word count is stored as given, not counted from the text, so callers must keep the two in
// step. An entry with an error stands for a failed transcription.
records::Entry entry(std::string text, std::uint64_t words,
                     std::optional<std::string> error = std::nullopt) {
  records::Entry e;
  e.text = std::move(text);
  e.word_count = words;
  e.error = std::move(error);
  return e;
}

std::vector<records::Entry> copies(std::size_t n, const records::Entry& e) {
  return std::vector<records::Entry>(n, e);
}

// The exact byte count means that an edit to the prompt, even of one space, fails here until the
// number is changed with it.
TEST(CoachPrompt, IsTheFixedSizeAndAsksForTheAnalysisShape) {
  EXPECT_EQ(COACH_SYSTEM_PROMPT.size(), 4591u);
  for (const char* key : {"\"score\"", "\"breakdown\"", "\"top_filler_words\": []",
                          "\"weak_phrases\"", "\"actionable_advice\"", "\"encouragement\"",
                          "\"vocabulary_suggestions\"", "\"part_of_speech\""}) {
    EXPECT_NE(COACH_SYSTEM_PROMPT.find(key), std::string_view::npos) << key;
  }
}

// The limits are 60 lines, 2,000 words and 14,000 bytes; these rows stay below the last one. The
// word limit is tested before a line is taken: after 44 lines of 45 words the total is 1,980, so
// one more goes in and the sample ends at 2,025. With 50 words a line, the total is exactly 2,000
// after 40 lines and nothing more is taken.
TEST(CoachSample, StopsAtTheFirstOfItsThreeLimits) {
  struct Case {
    const char* name;
    std::vector<records::Entry> entries;
    std::uint64_t transcripts;
    std::uint64_t words;
  };
  // Ten words of about 60 bytes, 50 of about 250, 45 of about 230.
  const Case cases[] = {
      {"sixty lines", copies(100, entry(words_text(10) + "  ", 10)), 60, 600},
      {"two thousand words", copies(100, entry(words_text(50), 50)), 40, 2000},
      {"the crossing line stays", copies(100, entry(words_text(45), 45)), 45, 2025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CoachSample sample = build_coach_sample(coach_candidates(c.entries));
    EXPECT_EQ(sample.transcripts, c.transcripts);
    EXPECT_EQ(sample.words, c.words);
    // Counting line feeds equals counting transcripts only because these entries have no line
    // break inside their text; each sample line ends with one.
    std::size_t lines = 0;
    for (char ch : sample.text) lines += ch == '\n' ? 1 : 0;
    EXPECT_EQ(lines, c.transcripts);
  }
}

TEST(CoachSample, ALineOverTheByteLimitEndsTheSample) {
  // A line over the limit ends the sample even though a short one follows.
  const std::vector<records::Entry> over = {entry("first line here", 3),
                                            entry(std::string(13'990, 'x') + " y z", 3),
                                            entry("short one too", 3)};
  // The limit applies to the running total, not to a single line. The first line takes 20 bytes
  // and the second would take 13,999, which fits alone but makes 14,019 together. The short third
  // entry would still fit, yet it is not tried.
  const CoachSample cut = build_coach_sample(coach_candidates(over));
  EXPECT_EQ(cut.transcripts, 1u);
  EXPECT_EQ(cut.text, "[1] first line here\n");

  const std::vector<records::Entry> huge = {entry(std::string(14'000, 'q') + " r s", 3),
                                            entry("never tried", 3)};
  // Here the first line alone is too long, at 14,009 bytes, so the sample has no lines at all.
  // Callers must be ready for an empty sample even when there were usable entries.
  const CoachSample empty = build_coach_sample(coach_candidates(huge));
  EXPECT_EQ(empty.transcripts, 0u);
  EXPECT_EQ(empty.words, 0u);
  EXPECT_EQ(empty.text, "");
  EXPECT_EQ(empty.corpus, "");
}

// The failed entry and the two-word entry are dropped, while three words are enough. Numbers count
// the kept entries, not their places in the input, so the fourth entry becomes [2]. The order is
// that of the input, which must therefore already be newest first.
TEST(CoachSample, NumbersOnlyUsableEntriesNewestFirstAndTrimsThem) {
  const std::vector<records::Entry> entries = {
      entry("  newest words here\n", 3),
      entry("failed but long enough", 4, "network down"),
      entry("two words", 2),
      entry("older\nwith a break", 4),
  };
  const CoachSample sample = build_coach_sample(coach_candidates(entries));
  EXPECT_EQ(sample.text, "[1] newest words here\n[2] older\nwith a break\n");
  // The corpus holds the same trimmed texts without their numbers, each followed by a space, so a
  // number such as [1] does not end up among the learner's words. A line break inside an entry
  // stays in both forms.
  EXPECT_EQ(sample.corpus, "newest words here older\nwith a break ");
  EXPECT_EQ(sample.transcripts, 2u);
  EXPECT_EQ(sample.words, 7u);
}

TEST(CoachSample, ByteLimitCountsTheWholeLine) {
  // 13,996 text bytes make a line of 14,001 ("[1] " and the line feed): refused.
  const std::vector<records::Entry> one_over = {entry(std::string(13'992, 'a') + " b c", 3)};
  EXPECT_EQ(build_coach_sample(coach_candidates(one_over)).transcripts, 0u);
  // 13,995 make exactly 14,000: taken.
  const std::vector<records::Entry> exact = {entry(std::string(13'991, 'a') + " b c", 3)};
  const CoachSample sample = build_coach_sample(coach_candidates(exact));
  EXPECT_EQ(sample.transcripts, 1u);
  EXPECT_EQ(sample.text.size(), 14'000u);
}

// Each test gets a fresh fixture that starts signed out and with no entries, so tests that need
// the backend call sign_in() and add() first.
class Coach : public SignedInCoach {};

TEST_F(Coach, SignedOutGetsTheSignInTextBeforeTheHistoryIsLookedAt) {
  // An empty history would be "not enough transcripts"; the token comes first.
  auto result = cmd_analyze_language(*state_, fake_.clock, client_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_text(), auth::kSignInHint);
  EXPECT_EQ(coach_requests(), 0u);
}

// One entry has enough words but failed, the other succeeded but has only two words. Neither can
// be graded, so the command must stop before it sends a request or writes a file.
TEST_F(Coach, OnlyFailedOrShortEntriesAreNotEnough) {
  sign_in();
  add(1'765'000'000'000, "it did not work at all", 6, "rate limited");
  add(1'765'000'001'000, "ok then", 2);
  auto result = cmd_analyze_language(*state_, fake_.clock, client_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_text(), "not enough transcripts to analyze yet — record a few first");
  EXPECT_EQ(coach_requests(), 0u);
  EXPECT_FALSE(fs::exists(data("language.json")));
}

// Follows one successful analysis from the entries to the request, the returned value and the
// cached file. Of the 50 entries only 45 are sent, because 44 of them make 1,980 words and the
// next one crosses 2,000.
TEST_F(Coach, SendsTheExactBodyAndFillsTheProgramsFields) {
  sign_in();
  backend_.set_route_reply("/v1/coach", test::FakeBackend::chat_reply(kModelAnalysis));
  // 50 entries of 45 words, two fillers in each: the newest 45 are graded.
  for (int i = 0; i < 50; ++i) add(1'765'000'000'000 + i, "um like " + words_text(43), 45);

  auto result = cmd_analyze_language(*state_, fake_.clock, client_);
  ASSERT_TRUE(result.ok()) << result.error_text();
  const auto requests = backend_.requests_to("/v1/coach");
  ASSERT_EQ(requests.size(), 1u);

  // The id differs per call; the rest of the body is fixed.
  const std::string& body = requests[0].body;
  const std::string marker = "Request id: ";
  const auto at = body.find(marker);
  ASSERT_NE(at, std::string::npos);
  // The body is JSON, so the line feed after the id appears as a backslash and an n. The id is the
  // text between the marker and that escape.
  const std::string id = body.substr(at + marker.size(), body.find("\\n", at) - at - marker.size());
  // The id is at least the clock's milliseconds times 1,000,000, about 1.76e18, which still fits a
  // signed 64-bit number. Text that does not start with a number makes stoll throw and fails the
  // test.
  EXPECT_GE(std::stoll(id), fake_.clock.unix_ms() * 1'000'000);

  std::string lines;
  for (int n = 1; n <= 45; ++n) {
    // All entries have the same text, so this checks the numbering and the count of lines but
    // cannot show which entries were chosen or in what order.
    lines += "[" + std::to_string(n) + "] um like " + words_text(43) + "\n";
  }
  // The expected body is built with the id taken from the real one, so the comparison can cover
  // all the bytes. It uses the program's own request builder, which means that a changed model
  // name or temperature would pass here; the literal start checked after it catches that.
  const records::CoachRequest expected = records::coach_request(
      std::string(COACH_SYSTEM_PROMPT),
      "Request id: " + id +
          "\nAnalyze these 45 recent voice transcripts from a learner. Be harsh but specific. "
          "The score MUST reflect this specific sample — do not anchor to previous scores.\n\n" +
          lines);
  EXPECT_EQ(body, records::write_compact(expected));
  EXPECT_TRUE(
      body.starts_with(R"({"model":"llama-3.3-70b-versatile","temperature":0.85,"top_p":0.95,)"
                       R"("response_format":{"type":"json_object"},"messages":[{"role":"system",)"
                       R"("content":"You are a harsh but caring English-speaking coach.)"))
      << body.substr(0, 200);
  const auto bearer = requests[0].header("Authorization");
  ASSERT_TRUE(bearer && bearer->starts_with("Bearer "));
  // The first 7 characters are "Bearer ". The rest is checked with the service that issues tokens,
  // so the test needs no fixed token value.
  EXPECT_TRUE(service_.is_live_access_token(bearer->substr(7)));
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");

  const records::LanguageAnalysis& a = *result;
  // The score comes from the model, but the next three values do not: its answer claims 99
  // transcripts, 12,345 words and a time of 7, and the program must overwrite them with the
  // sample's totals and its own clock.
  EXPECT_EQ(a.score, 63u);
  EXPECT_EQ(a.transcript_count, 45u);
  EXPECT_EQ(a.corpus_word_count, 2025u);
  EXPECT_EQ(a.generated_at_unix, fake_.clock.unix_s());
  // Fillers are counted in the graded sample, not in the whole history: one of each in 45 entries
  // gives 45, where all entries would give 50. The model's own list names "so" 9 times, which must
  // not show up.
  ASSERT_EQ(a.filler_counts.size(), 2u);
  EXPECT_EQ(a.filler_counts[0].word, "um");
  EXPECT_EQ(a.filler_counts[0].count, 45u);
  EXPECT_EQ(a.filler_counts[1].word, "like");
  EXPECT_EQ(a.top_filler_words, a.filler_counts) << "the model's own list is replaced";
  // The model's answer has no such key, so a missing list must read as empty and not as a parse
  // failure.
  EXPECT_TRUE(a.vocabulary_suggestions.empty());

  // language.json holds the same analysis, compact; the cached command hands it out.
  EXPECT_EQ(read_file(data("language.json")), records::write_compact(a));
  auto cached = cmd_get_cached_language_analysis(*state_);
  ASSERT_TRUE(cached.ok());
  EXPECT_EQ(*cached, a);
}

// Each fault must come back as an error text. Entry and sign-in are valid throughout, so the reply
// alone decides the outcome.
TEST_F(Coach, AnswerFaultsGiveTheirTextsAndWriteNothing) {
  sign_in();
  add(1'765'000'000'000, "so I think we are done", 6);
  const std::string fenced = std::string("```json\n") + kModelAnalysis + "\n```";
  const std::string prose = std::string("Here is the analysis: ") + kModelAnalysis;
  struct Case {
    const char* name;
    test::Reply reply;
    std::string error_start;  // the whole text unless `prefix_only`
    bool prefix_only;
  };
  // The content must be bare JSON: a code fence or a sentence in front is not stripped, even
  // though the analysis inside is valid. In the last row, offset 9 is where the two digits of 63
  // start, so the score becomes 47.5, which a whole-number field refuses.
  const Case cases[] = {
      {"fenced", test::FakeBackend::chat_reply(fenced), "failed to parse analysis JSON: ", true},
      {"prose", test::FakeBackend::chat_reply(prose), "failed to parse analysis JSON: ", true},
      {"rate limit", test::Reply{429, {}, "slow down", "text/plain"},
       "language analysis API 429 Too Many Requests: slow down", false},
      {"no choice", test::Reply{200, {}, R"({"choices":[]})"}, "empty response from analysis API",
       false},
      {"empty content", test::FakeBackend::chat_reply(""), "empty response from analysis API",
       false},
      {"fractional score",
       test::FakeBackend::chat_reply(std::string(kModelAnalysis).replace(9, 2, "47.5")),
       "failed to parse analysis JSON: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend_.script_route("/v1/coach", {c.reply});
    auto result = cmd_analyze_language(*state_, fake_.clock, client_);
    ASSERT_FALSE(result.ok());
    // Parse failures go on with the JSON reader's own message, so only their start is compared;
    // the other texts are the program's and are compared in full.
    if (c.prefix_only) {
      EXPECT_TRUE(result.error_text().starts_with(c.error_start)) << result.error_text();
    } else {
      EXPECT_EQ(result.error_text(), c.error_start);
    }
  }
  // The parse failure quotes the whole content after its reader's message.
  backend_.script_route("/v1/coach", {test::FakeBackend::chat_reply(fenced)});
  auto result = cmd_analyze_language(*state_, fake_.clock, client_);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error_text().ends_with(" — body: " + fenced)) << result.error_text();

  // A body that is no chat answer gives the reader's own text.
  backend_.script_route("/v1/coach", {test::Reply{200, {}, R"({"answer":"none"})"}});
  auto not_chat = cmd_analyze_language(*state_, fake_.clock, client_);
  ASSERT_FALSE(not_chat.ok());
  EXPECT_NE(not_chat.error_text().find("choices"), std::string::npos) << not_chat.error_text();

  // Nothing in this test removes files, so one look at the end covers all the failed runs above.
  EXPECT_FALSE(fs::exists(data("language.json")));
  EXPECT_FALSE(fs::exists(data("coach_history.json")));
}

// The two files are written independently: losing language.json costs a warning, but neither the
// returned analysis nor the history point. The folder has a child, so a plain remove cannot clear
// it out of the way either.
TEST_F(Coach, AFailedWriteIsLoggedAndTheAnalysisStillReturned) {
  sign_in();
  add(1'765'000'000'000, "so I think we are done", 6);
  backend_.set_route_reply("/v1/coach", test::FakeBackend::chat_reply(kModelAnalysis));
  // A folder where language.json should be cannot be replaced by a file.
  fs::create_directories(data("language.json") / "inside");
  test::LogCapture capture;
  auto result = cmd_analyze_language(*state_, fake_.clock, client_);
  ASSERT_TRUE(result.ok()) << result.error_text();
  EXPECT_EQ(result->score, 63u);
  bool warned = false;
  for (const log::Event& e : capture.events()) {
    warned =
        warned || (e.level == log::Level::Warn && e.message == "failed to write language analysis");
  }
  EXPECT_TRUE(warned);
  // The day's point is still recorded.
  auto points = cmd_get_coach_history(*state_);
  ASSERT_TRUE(points.ok());
  EXPECT_EQ(points->size(), 1u);
}

TEST_F(Coach, ASameDayRerunReplacesThatDaysPointInPlace) {
  sign_in();
  add(1'765'000'000'000, "so I think we are done", 6);
  // A hand-written file: another day, then today twice.
  const std::string today = *calendar::today(fake_.clock.unix_ms());
  fs::create_directories(data(""));
  std::ofstream(data("coach_history.json"))
      << R"([{"score":10,"date_str":"2025-01-01","generated_at_unix":1},)"
      << R"({"score":20,"date_str":")" << today << R"(","generated_at_unix":2},)"
      << R"({"score":30,"date_str":")" << today << R"(","generated_at_unix":3}])";

  std::string answer = kModelAnalysis;
  // Items in a braced list are evaluated from left to right. The first reply is therefore built
  // with 63, before replace() changes the string itself to 71 for the second one.
  backend_.script_route("/v1/coach", {test::FakeBackend::chat_reply(answer),
                                      test::FakeBackend::chat_reply(answer.replace(9, 2, "71"))});
  ASSERT_TRUE(cmd_analyze_language(*state_, fake_.clock, client_).ok());
  // Moves the time stamp so that the second run can be told from the first. The test relies on the
  // local date staying the same across these five minutes.
  fake_.clock.advance(std::chrono::minutes(5));
  ASSERT_TRUE(cmd_analyze_language(*state_, fake_.clock, client_).ok());

  auto points = cmd_get_coach_history(*state_);
  ASSERT_TRUE(points.ok());
  // Still three points after two runs: both replaced the first point with today's date, so the
  // position is kept and nothing is appended.
  ASSERT_EQ(points->size(), 3u);
  EXPECT_EQ((*points)[0].score, 10u);
  EXPECT_EQ((*points)[1].date_str, today);
  EXPECT_EQ((*points)[1].score, 71u) << "the first point of today took the new analysis";
  EXPECT_EQ((*points)[1].generated_at_unix, fake_.clock.unix_s());
  EXPECT_EQ((*points)[1].corpus_word_count, 6u);
  EXPECT_EQ((*points)[2].score, 30u) << "the second point of the same date stays";

  // The next day appends.
  fake_.clock.advance(std::chrono::hours(24));
  backend_.script_route("/v1/coach", {test::FakeBackend::chat_reply(kModelAnalysis)});
  // The only entry is a day old by now and is still graded, so the command, unlike the daily run,
  // is not limited to today's words.
  ASSERT_TRUE(cmd_analyze_language(*state_, fake_.clock, client_).ok());
  points = cmd_get_coach_history(*state_);
  ASSERT_TRUE(points.ok());
  ASSERT_EQ(points->size(), 4u);
  EXPECT_EQ((*points)[3].date_str, *calendar::today(fake_.clock.unix_ms()));
}

// The file is cut off in the middle of a value. The run must start a new history with one point
// and keep the old bytes under another name, so that nothing the user had is overwritten.
TEST_F(Coach, AnUnreadableHistoryIsMovedAsideBeforeTheNewPointIsWritten) {
  sign_in();
  add(1'765'000'000'000, "so I think we are done", 6);
  fs::create_directories(data(""));
  std::ofstream(data("coach_history.json")) << "[{\"score\":";
  backend_.set_route_reply("/v1/coach", test::FakeBackend::chat_reply(kModelAnalysis));
  ASSERT_TRUE(cmd_analyze_language(*state_, fake_.clock, client_).ok());

  auto points = cmd_get_coach_history(*state_);
  ASSERT_TRUE(points.ok());
  ASSERT_EQ(points->size(), 1u);
  // The end of the new name is not fixed, so the folder is searched by prefix. Comparing the whole
  // list also requires that exactly one copy was made.
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(data(""))) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("coach_history.json.corrupt-")) kept.push_back(read_file(e.path()));
  }
  EXPECT_EQ(kept, std::vector<std::string>{"[{\"score\":"});
}

TEST_F(Coach, CachedAnalysisAndHistoryReadLeniently) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
    const char* history;                 // the JSON of the points
    bool analysis;
  };
  // Each content goes into both files. None of them is an analysis, so the cached command must
  // answer with no value instead of an error. The last row also shows that fields absent from an
  // older point are filled with defaults when it is read.
  const Case cases[] = {
      {"no files", std::nullopt, "[]", false},
      {"empty list", "[]", "[]", false},
      {"not JSON", "{oops", "[]", false},
      {"a point", R"([{"score":5,"date_str":"2024-01-02","generated_at_unix":9}])",
       R"([{"score":5,"date_str":"2024-01-02","generated_at_unix":9,"top_filler_words":[],)"
       R"("corpus_word_count":0,"filler_counts":[]}])",
       false},
  };
  fs::create_directories(data(""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed before each row, or the content of the previous row would still be
    // there; removing a missing file is no error.
    fs::remove(data("coach_history.json"));
    fs::remove(data("language.json"));
    if (c.content) {
      std::ofstream(data("coach_history.json")) << *c.content;
      std::ofstream(data("language.json")) << *c.content;
    }
    auto points = cmd_get_coach_history(*state_);
    ASSERT_TRUE(points.ok());
    EXPECT_EQ(records::write_compact(*points), c.history);
    auto cached = cmd_get_cached_language_analysis(*state_);
    ASSERT_TRUE(cached.ok());
    EXPECT_EQ(cached->has_value(), c.analysis);
  }
  // A folder where the file should be cannot be read: its error, not an empty answer.
  fs::remove(data("language.json"));
  fs::create_directories(data("language.json"));
  EXPECT_FALSE(cmd_get_cached_language_analysis(*state_).ok());
}

// The second call finds no file and must still succeed. Neither call needs a signed-in user, and
// clearing the history does not touch the cached analysis.
TEST_F(Coach, ClearingTwiceSucceedsAndKeepsTheLatestAnalysis) {
  fs::create_directories(data(""));
  std::ofstream(data("coach_history.json")) << "[]";
  std::ofstream(data("language.json")) << "{}";
  EXPECT_TRUE(cmd_clear_coach_history(*state_).ok());
  EXPECT_TRUE(cmd_clear_coach_history(*state_).ok());
  EXPECT_FALSE(fs::exists(data("coach_history.json")));
  EXPECT_TRUE(fs::exists(data("language.json")));
}

}  // namespace
}  // namespace quorbel::language
