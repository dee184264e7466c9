// The recorder with its meetings folder on a full disk: a tmpfs mounted there, which
// needs root (the test is skipped elsewhere, saying so).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "meeting/meeting_journal.h"
#include "meeting/meeting_store.h"
#include "meeting_recorder_fixture.h"

namespace quorbel::meeting {
namespace {

using namespace recorder_testing;

// The meetings folder on a small tmpfs of its own, filled to the last byte after the
// meeting's first piece. Mounting needs root; elsewhere the test is skipped.
class FullDisk : public MeetingRecorder {
 protected:
  void SetUp() override {
    MeetingRecorder::SetUp();
    fs::create_directories(t.meetings());
    if (::mount("tmpfs", t.meetings().c_str(), "tmpfs", 0, "size=256k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted = true;
  }
  void TearDown() override {
    MeetingRecorder::TearDown();
    if (mounted) ::umount2(t.meetings().c_str(), MNT_DETACH);
  }

  void fill() {
    const int fd = ::open((t.meetings() / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    ::close(fd);
  }
  void make_room() { fs::remove(t.meetings() / "filler"); }

  // A meeting whose first piece reached the journal and whose last piece came while the
  // disk was full (longer than the journal's last page holds, so its line is torn);
  // stopped, its save failed.
  const std::string long_text = std::string(6000, 'w');
  void record_onto_a_full_disk() {
    t.fake.audio_input.set_default_output(std::nullopt);
    t.backend.script_transcribe(
        {FakeBackend::transcript_reply("before"), FakeBackend::transcript_reply(long_text)});
    start();
    ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
    feed_mic(speech(1'000));
    finish_piece();
    wait_for_uploads(1);
    ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
    fill();
    feed_mic(speech(1'000));
    cmd_stop_meeting(*t.state);
    wait_until([&] { return capture.contains("failed to save meeting"); }, "the failed save");
    EXPECT_TRUE(capture.contains("meeting journal write failed"));
  }

  // A meeting of captions alone: two reached the journal, a third (longer than the
  // journal's last page holds) came while the disk was full; stopped, its save failed.
  const std::vector<CaptionEvent> captions = {{"c1", kStartMs + 1'000, "Ana", "before"},
                                              {"c2", kStartMs + 2'000, "Ben", "the disk"},
                                              {"c3", kStartMs + 3'000, "Ana", long_text}};
  void caption_onto_a_full_disk() {
    t.fake.audio_input.set_default_output(std::nullopt);
    start();
    ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
    EXPECT_EQ(post_captions({captions[0], captions[1]}), kActive);
    fill();
    EXPECT_EQ(post_captions({captions[2]}), kActive) << "kept in memory";
    EXPECT_TRUE(capture.contains("meeting journal write failed"));
    cmd_stop_meeting(*t.state);
    wait_until([&] { return capture.contains("failed to save meeting"); }, "the failed save");
  }

  bool mounted = false;
};

TEST_F(FullDisk, AMeetingOfCaptionsIsKeptWhileTheProgramRunsAndSavedOnceSpaceReturns) {
  caption_onto_a_full_disk();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  make_room();
  t.fake.clock.advance(30s);
  wait_for_stopped();
  EXPECT_EQ(stored().segments,
            (std::vector<Segment>{
                {1'000, "Ana", "before"}, {2'000, "Ben", "the disk"}, {3'000, "Ana", long_text}}));
  EXPECT_FALSE(fs::exists(journal_file(t.meetings(), kId)));
}

TEST_F(FullDisk, AQuitWhileTheDiskIsFullLeavesTheCaptionsInTheJournal) {
  caption_onto_a_full_disk();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  EXPECT_TRUE(finish_meetings_at_quit(*deps.recorders, *t.state, std::chrono::seconds(10)));
  make_room();
  EXPECT_EQ(recover_interrupted_meetings(t.meetings(), 1), (std::vector<std::string>{kId}));
  EXPECT_EQ(stored().segments,
            (std::vector<Segment>{{1'000, "Ana", "before"}, {2'000, "Ben", "the disk"}}))
      << "what reached the journal before the disk filled";
}

TEST_F(FullDisk, TheMeetingIsKeptWhileTheProgramRunsAndSavedOnceSpaceReturns) {
  record_onto_a_full_disk();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  make_room();
  t.fake.clock.advance(30s);
  wait_for_stopped();
  EXPECT_EQ(stored().segments,
            (std::vector<Segment>{{0, "you", "before"}, {20'000, "you", long_text}}));
  EXPECT_FALSE(fs::exists(journal_file(t.meetings(), kId)));
}

TEST_F(FullDisk, AQuitWhileTheDiskIsFullLeavesTheJournalForTheNextStart) {
  record_onto_a_full_disk();
  ASSERT_TRUE(test::wait_for_sleepers(t.fake.clock, 1));
  EXPECT_TRUE(finish_meetings_at_quit(*deps.recorders, *t.state, std::chrono::seconds(10)));
  EXPECT_TRUE(capture.contains("meeting not saved at quit; its journal keeps it"));
  make_room();
  EXPECT_EQ(recover_interrupted_meetings(t.meetings(), 1), (std::vector<std::string>{kId}));
  EXPECT_EQ(stored().segments, (std::vector<Segment>{{0, "you", "before"}}))
      << "what reached the journal before the disk filled";
  EXPECT_TRUE(capture.contains("recovered an interrupted meeting"));
}

}  // namespace
}  // namespace quorbel::meeting
