
/*
 * Checks the journal that keeps a meeting on disk while it is recorded, and the recovery that
 * turns leftovers into stored meetings. `MeetingJournal` is opened with the head, takes segments
 * and captions as one JSON line each, and is removed once the meeting is stored.
 * `meeting_from_journal` rebuilds a meeting from such text, and `recover_interrupted_meetings`
 * applies this to a whole folder, where it also deals with half-finished saves and stray files.
 * The tests either write a journal through the class or plant its text by hand.
 */
#include "meeting/meeting_journal.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log_capture/log_capture.h"
#include "meeting/meeting_store.h"
#include "records/json_write.h"
#include "test_env/test_folder.h"
#include "test_env/text_file.h"

namespace quorbel::meeting {
namespace {

namespace fs = std::filesystem;
using records::Meeting;
using records::Segment;

using test::file_names_in;
using test::read_text;
using test::write_text;

// The duration of 41'000 lies past the last segment at 20'000. A meeting rebuilt from a journal
// would get 20'000, so comparing with a sample also shows that the saved file was the source.
Meeting sample(const std::string& id) {
  Meeting m;
  m.id = id;
  m.started_at_ms = 1'765'000'000'000;
  m.duration_ms = 41'000;
  m.language = "lt";
  m.segments = {{0, "you", "labas"}, {20'000, "others", "sveiki"}};
  return m;
}

// Has to match what `open` writes byte for byte, as the first test compares the two. The line
// break at its end lets journal lines be added directly.
const std::string kHead = R"({"id":"m1","started_at_ms":1765000000000,"language":"lt"})"
                          "\n";

class MeetingJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::fresh_test_folder("journal_") / "meetings";
    fs::create_directories(dir);
  }
  // `dir` is the inner "meetings" folder; its parent is the one made for the test.
  void TearDown() override { fs::remove_all(dir.parent_path()); }
  fs::path dir;
  test::LogCapture capture;
};

TEST_F(MeetingJournalTest, WritesTheHeadThenOneLinePerSegmentAndIsRemovedOnRequest) {
  MeetingJournal journal;
  journal.open(dir, {"m1", 1'765'000'000'000, "lt"});
  journal.append({0, "you", "labas"});
  // JSON writes the break as the two characters \n, so a segment stays on one line however its
  // text is laid out.
  journal.append({20'000, "others", "line\nwith a break"});
  // Read while the journal is still open: what was appended has to be in the file already, or a
  // kill would lose it.
  const std::string text = read_text(journal_file(dir, "m1"));
  EXPECT_EQ(text, kHead +
                      R"({"t_ms":0,"speaker":"you","text":"labas"})"
                      "\n" +
                      R"({"t_ms":20000,"speaker":"others","text":"line\nwith a break"})"
                      "\n");
  auto meeting = meeting_from_journal(text);
  ASSERT_TRUE(meeting.ok()) << meeting.error_text();
  EXPECT_EQ(meeting->segments.size(), 2u);
  EXPECT_EQ(meeting->duration_ms, 20'000u) << "the last segment's time";
  journal.remove();
  EXPECT_TRUE(file_names_in(dir).empty());
}

TEST_F(MeetingJournalTest, AcceptedCaptionsAreLinesOfTheirOwnUntilTheJournalIsRemoved) {
  MeetingJournal journal;
  journal.open(dir, {"m1", 1'765'000'000'000, "lt"});
  journal.append({0, "you", "labas"});
  // Two versions of one caption. Both are written as they came; merging them by id is left to the
  // reading side.
  const std::vector<records::CaptionEvent> batch = {{"c1", 1'765'000'005'000, "Ana", "Hel"},
                                                    {"c1", 1'765'000'006'000, "Ana", "Hello"}};
  journal.append_captions(batch);
  EXPECT_EQ(read_text(journal_file(dir, "m1")),
            kHead +
                R"({"t_ms":0,"speaker":"you","text":"labas"})"
                "\n" +
                R"({"caption":{"id":"c1","ts":1765000005000,"name":"Ana","text":"Hel"}})"
                "\n" +
                R"({"caption":{"id":"c1","ts":1765000006000,"name":"Ana","text":"Hello"}})"
                "\n");
  journal.remove();
  journal.append_captions(batch);  // the meeting is stored: nothing to keep, no wait
  EXPECT_TRUE(file_names_in(dir).empty());
}

TEST_F(MeetingJournalTest, AJournalGivesTheTranscriptTheRecorderWouldHaveKept) {
  // Times are given in seconds after the start in `kHead`, so 5 becomes 5'000 ms in a segment. The
  // doubled braces are fmt's way to write one. The name and text go in unescaped, so they can't
  // hold quotes or backslashes.
  const auto caption = [](const char* id, int seconds, const char* name, const char* text) {
    return fmt::format(R"({{"caption":{{"id":"{}","ts":{},"name":"{}","text":"{}"}}}})", id,
                       1'765'000'000'000 + 1000 * seconds, name, text) +
           "\n";
  };
  const std::string spoken = R"({"t_ms":20000,"speaker":"you","text":"labas"})"
                             "\n";
  struct Case {
    const char* name;
    std::string lines;
    std::vector<Segment> segments;
    std::uint64_t duration_ms;
  };
  // The duration is the latest time in the journal, even when that line isn't kept: the caption at
  // 30 s sets it in the second case, the spoken line at 20 s in the third. There c1 takes its
  // newer text but keeps its first time, 4 s, and so sorts before c2, which arrived earlier. c4
  // repeats c3 directly and is dropped, which leaves three captions, just enough to replace the
  // transcript.
  const Case cases[] = {
      {"one caption and nothing transcribed",
       caption("c1", 5, " Ana ", "hello"),
       {{5'000, "Ana", "hello"}},
       5'000},
      {"two captions leave the transcript",
       caption("c1", 5, "Ana", "hello") + spoken + caption("c2", 30, "Ben", "hi"),
       {{20'000, "you", "labas"}},
       30'000},
      // As merged: a newer version of c1, a repeat under a new id, a line the kill cut.
      {"three captions replace it",
       caption("c2", 9, "Ben", "second") + caption("c1", 4, "Ana", "fir") + spoken +
           caption("c1", 6, "Ana", "first") + caption("c3", 12, "Ana", "third") +
           caption("c4", 13, "Ana", "third") + R"({"caption":{"id":"c5","ts":17650)",
       {{4'000, "Ana", "first"}, {9'000, "Ben", "second"}, {12'000, "Ana", "third"}},
       20'000},
      {"nothing at all", "", {}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto meeting = meeting_from_journal(kHead + k.lines);
    ASSERT_TRUE(meeting.ok()) << meeting.error_text();
    EXPECT_EQ(meeting->segments, k.segments);
    EXPECT_EQ(meeting->duration_ms, k.duration_ms);
  }
}

TEST_F(MeetingJournalTest, AMeetingOfCaptionsAloneIsRecovered) {
  const std::string caption =
      R"({"caption":{"id":"c1","ts":1765000002000,"name":"Ana","text":"hello"}})";
  write_text(journal_file(dir, "m1"), kHead + caption + "\n");
  // One caption is enough when nothing was transcribed. Its time is counted from the start:
  // 1765000002000 - 1765000000000 = 2'000.
  EXPECT_EQ(recover_interrupted_meetings(dir, 1), (std::vector<std::string>{"m1"}));
  auto m1 = meeting_load(dir, "m1");
  ASSERT_TRUE(m1.ok()) << m1.error_text();
  EXPECT_EQ(m1->segments, (std::vector<Segment>{{2'000, "Ana", "hello"}}));
  EXPECT_EQ(file_names_in(dir), (std::vector<std::string>{"m1.json"}));
}

TEST_F(MeetingJournalTest, EveryLeftoverOfAnEarlierRunIsRecoveredOrRemoved) {
  // m1: a journal whose last line the kill cut, and a foreign line in between.
  write_text(journal_file(dir, "m1"), kHead +
                                          R"({"t_ms":0,"speaker":"you","text":"labas"})"
                                          "\n" +
                                          "not json\n" +
                                          R"({"t_ms":20000,"speaker":"others","text":"sveiki"})"
                                          "\n" +
                                          R"({"t_ms":40000,"speak)");
  // m2: saved, but killed before its journal was removed.
  ASSERT_TRUE(meeting_save(dir, sample("m2")).ok());
  // This journal differs from the saved m2 in start, language and text, so the comparison below
  // fails if it ever replaces the stored file.
  write_text(journal_file(dir, "m2"), R"({"id":"m2","started_at_ms":1,"language":"en"})"
                                      "\n" +
                                          std::string(R"({"t_ms":0,"speaker":"you","text":"x"})") +
                                          "\n");
  // m3: a complete first save not yet renamed into place.
  write_text(dir / "m3.json.tmp", records::meeting_file_text(sample("m3")));
  // m4: half a save beside the stored file; m5: half a save alone; and other temporaries.
  ASSERT_TRUE(meeting_save(dir, sample("m4")).ok());
  // The added "x" spoils otherwise complete JSON; the stored m4 has to survive and the temporary
  // has to go.
  write_text(dir / "m4.json.tmp", records::meeting_file_text(sample("m4")) + "x");
  write_text(dir / "m5.json.tmp", "{\"id\": \"m5\", \"star");
  write_text(dir / "other.tmp", "?");
  // A complete save whose id doesn't match its file name. It is removed, not recovered under
  // either name.
  write_text(dir / "m6.json.tmp", records::meeting_file_text(sample("m-other")));
  // m7: nothing was said; m8: made, but the head never written; m9: no journal at all.
  write_text(journal_file(dir, "m7"), R"({"id":"m7","started_at_ms":1,"language":"en"})"
                                      "\n");
  // An empty journal holds nothing to lose and is removed. m9's has content that can't be read as
  // a head, so it is kept under a new name.
  write_text(journal_file(dir, "m8"), "");
  write_text(journal_file(dir, "m9"), "garbage that is no head\n");
  // Leftover audio goes whether or not its meeting is known; notes.txt matches none of the names
  // handled here and stays.
  write_text(dir / "m1.others.pcm", std::string(640, '\0'));
  write_text(dir / "gone.others.pcm", "");
  write_text(dir / "notes.txt", "left alone");

  // m3, from its temporary, is listed before m1, from its journal. The time passed in becomes the
  // suffix of m9's new name.
  EXPECT_EQ(recover_interrupted_meetings(dir, 1'700'000'000'000),
            (std::vector<std::string>{"m3", "m1"}));

  auto m1 = meeting_load(dir, "m1");
  ASSERT_TRUE(m1.ok()) << m1.error_text();
  EXPECT_EQ(m1->started_at_ms, 1'765'000'000'000u);
  EXPECT_EQ(m1->language, "lt");
  EXPECT_EQ(m1->segments,
            (std::vector<Segment>{{0, "you", "labas"}, {20'000, "others", "sveiki"}}));
  // The cut line at 40'000 counts for nothing, not even for the duration.
  EXPECT_EQ(m1->duration_ms, 20'000u);
  EXPECT_FALSE(m1->notes.has_value());
  EXPECT_EQ(*meeting_load(dir, "m2"), sample("m2"));
  EXPECT_EQ(*meeting_load(dir, "m3"), sample("m3"));
  EXPECT_EQ(*meeting_load(dir, "m4"), sample("m4"));
  EXPECT_EQ(file_names_in(dir),
            (std::vector<std::string>{"m1.json", "m2.json", "m3.json", "m4.json",
                                      "m9.journal.corrupt-1700000000000", "notes.txt"}));
  // One log line for each meeting recovered, m1 and m3; the files merely removed or set aside add
  // none of these.
  int recovered = 0;
  for (const std::string& line : capture.lines()) {
    if (line.find("recovered an interrupted meeting") != std::string::npos) ++recovered;
  }
  EXPECT_EQ(recovered, 2);
  EXPECT_TRUE(capture.contains("recovered an interrupted meeting id=\"m1\""));
  // The renamed m9 must not be taken for a journal again.
  EXPECT_TRUE(recover_interrupted_meetings(dir, 2).empty()) << "a second start finds nothing";
}

// A missing folder gives an empty result and isn't created along the way.
TEST_F(MeetingJournalTest, AMissingFolderIsNothingToRecover) {
  EXPECT_TRUE(recover_interrupted_meetings(dir / "none", 1).empty());
  EXPECT_FALSE(fs::exists(dir / "none"));
}

}  // namespace
}  // namespace quorbel::meeting
