/*
 * Checks that the meeting list built with the help of an index file stays equal to the one that
 * meeting_list builds from the meeting files. The fixture fills a fresh folder with three meetings
 * and some entries that are not meetings, and the tests then change that folder step by step and
 * compare both lists after each change. One test edits the index by hand to show that the entry of
 * an unchanged file comes from there. The steps inside a test build on each other, so their order
 * matters.
 */
#include "meeting/meeting_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "meeting/meeting_store.h"
#include "sample_meeting.h"
#include "support/atomic_file.h"
#include "test_env/test_folder.h"
#include "test_env/text_file.h"

namespace quorbel::meeting {
namespace {

namespace fs = std::filesystem;
using records::Meeting;

using test::write_text;

class MeetingList : public ::testing::Test {
 protected:
  void SetUp() override {
    root = test::fresh_test_folder("meeting_list_");
    dir = meetings_dir(root / "settings.json");
    ASSERT_TRUE(meeting_save(dir, sample_meeting("a", 3000, "Planning")).ok());
    ASSERT_TRUE(meeting_save(dir, sample_meeting("b", 1000)).ok());
    ASSERT_TRUE(meeting_save(dir, sample_meeting("c", 3000)).ok());  // the same start as "a"
    // The closing brace is absent, so the name fits a meeting file but the text does not parse.
    write_text(dir / "broken.json", R"({"id":"broken")");
    write_text(dir / "notes.txt", "not a meeting");
    // A directory whose name ends like a meeting file, to catch a listing that goes by the name
    // alone.
    fs::create_directories(dir / "folder.json");
  }
  void TearDown() override { fs::remove_all(root); }

  // The index must never change the answer: it is always what reading every file gives.
  void expect_as_full_read(const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(list_meeting_summaries(dir), meeting_list(dir));
  }

  fs::path root;
  fs::path dir;
};

TEST_F(MeetingList, GivesWhatReadingEveryFileGivesThroughEveryChange) {
  expect_as_full_read("first list, no index yet");
  // Without an index on disk the next call would be one more first listing and prove nothing about
  // reading from it.
  ASSERT_TRUE(fs::exists(dir / kMeetingListIndex));
  expect_as_full_read("from the index alone");

  ASSERT_TRUE(meeting_save(dir, sample_meeting("b", 1000, "Renamed by its notes")).ok());
  expect_as_full_read("a meeting saved again");
  ASSERT_TRUE(meeting_delete(dir, "c").ok());
  expect_as_full_read("a meeting deleted");
  ASSERT_TRUE(meeting_save(dir, sample_meeting("d", 5000)).ok());
  write_text(dir / "broken.json",
             records::meeting_file_text(sample_meeting("broken", 2000, "Mended")));
  expect_as_full_read("a file added, a broken one mended in place");
  write_text(dir / "a.json", "{");
  expect_as_full_read("a meeting file damaged in place");

  // An empty index, one cut short, one with another version number, and one with the expected
  // version whose entry has a name and nothing else. Each must give the same list as no index at
  // all.
  const std::string damaged[] = {"", "[1,2", R"({"version":999,"files":[]})",
                                 R"({"version":1,"files":[{"name":"d.json"}]})"};
  for (const std::string& index : damaged) {
    write_text(dir / kMeetingListIndex, index);
    expect_as_full_read(index.c_str());
  }
  fs::remove(dir / kMeetingListIndex);
  expect_as_full_read("the index deleted");
}

TEST_F(MeetingList, AnUnchangedFileIsNotReadAgain) {
  expect_as_full_read("index built");
  // The line kept for "b" is changed in the index only: a list that shows the change took
  // it from there, not from the file.
  const fs::path index_path = dir / kMeetingListIndex;
  std::string index = **read_file_if_exists(index_path, kJsonFileLimit);
  const std::string from =
      R"("title":"Untitled meeting","has_notes":false,"action_items":0,"segments":2})";
  // The search starts at the id because "c" is untitled too and has the same closing text;
  // searching from the top could change the wrong meeting.
  const auto at = index.find(R"("id":"b")");
  ASSERT_NE(at, std::string::npos);
  const auto line = index.find(from, at);
  ASSERT_NE(line, std::string::npos);
  index.replace(line, from.size(),
                R"("title":"From the index","has_notes":false,"action_items":0,"segments":2})");
  write_text(index_path, index);

  const auto listed = list_meeting_summaries(dir);
  ASSERT_EQ(listed.size(), 3u);
  // "b" has the earliest start, 1000 against 3000 for the other two, so it comes last.
  EXPECT_EQ(listed.back().id, "b");
  EXPECT_EQ(listed.back().title, "From the index");
}

TEST_F(MeetingList, AMissingFolderListsNothingAndStaysMissing) {
  // Two levels are absent, and the listing may create neither of them, nor an index inside.
  const fs::path none = root / "elsewhere" / "meetings";
  EXPECT_TRUE(list_meeting_summaries(none).empty());
  EXPECT_FALSE(fs::exists(none));
}

}  // namespace
}  // namespace quorbel::meeting
