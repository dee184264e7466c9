// A FIFO planted as a journal: POSIX's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log_capture/log_capture.h"
#include "meeting/meeting_journal.h"
#include "test_env/test_folder.h"

namespace quorbel::meeting {
namespace {

namespace fs = std::filesystem;
using test::file_names_in;

class MeetingJournalFifoTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = test::fresh_test_folder("journal_fifo_"); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  test::LogCapture capture;
};

TEST_F(MeetingJournalFifoTest, APlantedJournalIsSetAsideNotWaitedOn) {
  // Opening a FIFO to read normally blocks until something opens it to write, and nothing here
  // does: a recovery that opened it like a plain file would hang, not fail.
  ASSERT_EQ(::mkfifo(journal_file(dir, "m1").c_str(), 0600), 0);
  EXPECT_TRUE(recover_interrupted_meetings(dir, 7).empty());
  // The second argument, 7, ends the new name.
  EXPECT_EQ(file_names_in(dir), (std::vector<std::string>{"m1.journal.corrupt-7"}));
}

}  // namespace
}  // namespace quorbel::meeting
