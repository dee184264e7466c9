/*
 * Checks how meetings are stored as one JSON file each, named after the meeting's id, in a folder
 * beside the settings file. The tests go through saving, loading, listing, deleting and renaming
 * speakers, partly by direct store calls and partly by the cmd_ functions, which take the settings
 * path and must reach the same folder. Files are also written by hand to put damaged, foreign or
 * misnamed content in the folder. Two tests run several threads on one meeting to show that saves
 * stay whole and renames are not lost. The meetings folder does not exist when a test begins; the
 * first save or the test itself creates it.
 */
#include "meeting/meeting_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "meeting_store_fixture.h"
#include "records/json_write.h"
#include "sample_meeting.h"
#include "support/atomic_file.h"
#include "test_env/test_folder.h"
#include "test_env/text_file.h"
#include "test_env/wait_until.h"
#include "test_env_os.h"

namespace quorbel::meeting {
namespace {

namespace fs = std::filesystem;
using records::Meeting;
using records::MeetingNotes;
using records::MeetingSummary;

using test::file_names_in;
using test::write_text;

TEST_F(MeetingStore, IdsOutsideTheRuleAreRefusedBeforeTheDiskIsTouched) {
  // One case for each way to break the rule: empty, 65 characters (one too many), path separators,
  // dots, a space, a non-ASCII letter, and a null character. The last is built with an explicit
  // length of 3, since the plain literal would end at the null and become the valid id "a".
  const std::string refused[] = {
      "",     std::string(65, 'a'),  "a/b", "a.b", "a b", "\xc3\xa9", "../x",
      "a\\b", std::string("a\0b", 3)};
  for (const std::string& id : refused) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(valid_meeting_id(id));
    auto loaded = meeting_load(dir, id);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error_text(), "invalid meeting id");
    auto deleted = meeting_delete(dir, id);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error_text(), "invalid meeting id");
    auto saved = meeting_save(dir, sample_meeting(id, 1));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error_text(), "invalid meeting id");
    auto renamed = cmd_meeting_rename_speaker(root / "settings.json", id, "you", "Ana");
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error_text(), "invalid meeting id");
    EXPECT_FALSE(fs::exists(dir)) << "nothing may be created for a refused id";
  }
  // Exactly at the limit, 30 + 2 + 22 + 10 = 64 characters, using capitals, both allowed signs,
  // digits and small letters.
  const std::string longest = std::string(30, 'Z') + "-_" + std::string(22, '9') + "abcdefghij";
  ASSERT_EQ(longest.size(), 64u);
  EXPECT_TRUE(valid_meeting_id(longest));
  EXPECT_TRUE(meeting_save(dir, sample_meeting(longest, 1)).ok());
  EXPECT_TRUE(meeting_load(dir, longest).ok());
}

TEST_F(MeetingStore, MeetingsFolderSitsBesideTheSettings) {
  EXPECT_EQ(meetings_dir("/data/app/settings.json"), fs::path("/data/app/meetings"));
  // A bare file name has no parent folder, so the result stays relative.
  EXPECT_EQ(meetings_dir("settings.json"), fs::path("meetings"));
}

TEST_F(MeetingStore, SaveWritesThePrettyFileAndLoadReadsItBack) {
  Meeting m = sample_meeting("20261216-101500", 1'765'000'000'000);
  m.speaker_names = {{"s1", "Ana"}};
  m.notes = MeetingNotes{"Plan", "We plan.", "", {{"Budget", {"cut"}}}, {"You: send it"}};
  ASSERT_TRUE(meeting_save(dir, m).ok());
  // Read and closed: a reader that keeps the file open without sharing its deletion
  // (as the C runtime's streams open files) keeps Windows from replacing it.
  EXPECT_EQ(test::read_text(dir / "20261216-101500.json"), records::meeting_file_text(m));
  EXPECT_EQ(file_names_in(dir), (std::vector<std::string>{"20261216-101500.json"}));
  auto loaded = meeting_load(dir, m.id);
  ASSERT_TRUE(loaded.ok()) << loaded.error_text();
  EXPECT_EQ(*loaded, m);

  // The sample's duration is 60,000, so reading back 1 can only come from the second save.
  m.duration_ms = 1;
  const Status replaced = meeting_save(dir, m);  // replaces the earlier file
  ASSERT_TRUE(replaced.ok()) << replaced.error_text();
  EXPECT_EQ(meeting_load(dir, m.id)->duration_ms, 1u);
}

// The id's file already holds cut-off JSON. A save must succeed and yet not destroy that text,
// which may be all that is left of a meeting.
TEST_F(MeetingStore, SaveOverAFileThatDoesNotReadKeepsItAside) {
  fs::create_directories(dir);
  write_text(dir / "20261216-101500.json", "{\"id\": \"20261216-101500\", \"segm");
  const Meeting m = sample_meeting("20261216-101500", 1'765'000'000'000);
  ASSERT_TRUE(meeting_save(dir, m).ok());
  EXPECT_EQ(*meeting_load(dir, m.id), m);
  const auto names = file_names_in(dir);
  ASSERT_EQ(names.size(), 2u);
  // The meeting's own file name is the beginning of the kept one's, so in sorted order the kept
  // file comes second.
  EXPECT_TRUE(names[1].starts_with("20261216-101500.json.corrupt-")) << names[1];
  std::ifstream in(dir / names[1]);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}),
            "{\"id\": \"20261216-101500\", \"segm");
  EXPECT_EQ(meeting_list(dir).size(), 1u);
}

TEST_F(MeetingStore, LoadFailsWithTheFileSystemOrReaderText) {
  auto missing = meeting_load(dir, "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error_text(), "No such file or directory (os error 2)");
  fs::create_directories(dir);
  // This is well-formed JSON with a number where the id's text belongs, so the failure comes from
  // the record reader, which gives the position.
  write_text(dir / "bad.json", "{\"id\": 5}");
  auto bad = meeting_load(dir, "bad");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error_text().find("line 1 column"), std::string::npos) << bad.error_text();
}

TEST_F(MeetingStore, ListSkipsOtherFilesAndSortsNewestFirst) {
  ASSERT_TRUE(meeting_save(dir, sample_meeting("old", 1000)).ok());
  ASSERT_TRUE(meeting_save(dir, sample_meeting("new", 3000)).ok());
  Meeting titled = sample_meeting("titled", 2000);
  titled.notes = MeetingNotes{"  Weekly sync ", "tl", "", {}, {"a", "b"}};
  ASSERT_TRUE(meeting_save(dir, titled).ok());
  Meeting blank_title = sample_meeting("blank", 500);
  blank_title.notes = MeetingNotes{"   ", "tl", "", {}, {}};
  ASSERT_TRUE(meeting_save(dir, blank_title).ok());
  // Left out: capitals, a temporary file, system audio, text that is no meeting.
  write_text(dir / "caps.JSON", records::meeting_file_text(sample_meeting("caps", 9000)));
  write_text(dir / "tmp.json.tmp", records::meeting_file_text(sample_meeting("tmp", 9000)));
  write_text(dir / "x.others.pcm", records::meeting_file_text(sample_meeting("x", 9000)));
  write_text(dir / "broken.json", "{not json");
  write_text(dir / "other.json", R"({"title":"not a meeting"})");
  // Listed under the id inside, which no file is named after.
  write_text(dir / "renamed.json", records::meeting_file_text(sample_meeting("inner", 2500)));

  // Newest start first: 3000, 2500, 2000, 1000, 500. A title is shown as stored, spaces included,
  // but one of spaces alone gives way to "Untitled meeting" while the meeting still counts as
  // having notes. The last two numbers are the action items and the segments.
  const std::vector<MeetingSummary> want = {
      {"new", 3000, 60'000, "Untitled meeting", false, 0, 2},
      {"inner", 2500, 60'000, "Untitled meeting", false, 0, 2},
      {"titled", 2000, 60'000, "  Weekly sync ", true, 2, 2},
      {"old", 1000, 60'000, "Untitled meeting", false, 0, 2},
      {"blank", 500, 60'000, "Untitled meeting", true, 0, 2},
  };
  EXPECT_EQ(meeting_list(dir), want);
  // Loading goes by file name, and the meeting with this inner id lies in renamed.json.
  EXPECT_FALSE(meeting_load(dir, "inner").ok());
}

TEST_F(MeetingStore, ListKeepsTheFolderOrderForEqualStarts) {
  for (const char* id : {"a", "b", "c", "d", "e"}) {
    ASSERT_TRUE(meeting_save(dir, sample_meeting(id, 7)).ok());
  }
  std::vector<std::string> listing;
  // The order of a directory iteration is unspecified, so the expected order is taken from the
  // folder itself and not from the order of the saves. With equal starts the sort must leave it as
  // it is.
  for (const auto& e : fs::directory_iterator(dir)) listing.push_back(e.path().stem().string());
  std::vector<std::string> listed;
  for (const auto& s : meeting_list(dir)) listed.push_back(s.id);
  EXPECT_EQ(listed, listing);
}

TEST_F(MeetingStore, ListOfAMissingFolderIsEmptyAndCreatesNothing) {
  EXPECT_TRUE(meeting_list(dir).empty());
  EXPECT_TRUE(cmd_list_meetings(root / "settings.json").empty());
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(MeetingStore, DeleteRemovesOnlyTheMeetingFile) {
  // Deleting a meeting that is not there succeeds, even while the folder itself does not exist.
  EXPECT_TRUE(meeting_delete(dir, "gone").ok());
  ASSERT_TRUE(meeting_save(dir, sample_meeting("m1", 1)).ok());
  write_text(dir / "m1.json.tmp", "partial");
  write_text(dir / "m1.others.pcm", "pcm");
  ASSERT_TRUE(cmd_delete_meeting(root / "settings.json", "m1").ok());
  EXPECT_EQ(file_names_in(dir), (std::vector<std::string>{"m1.json.tmp", "m1.others.pcm"}));
}

TEST_F(MeetingStore, FailedSaveKeepsThePreviousFile) {
  ASSERT_TRUE(meeting_save(dir, sample_meeting("keep", 1)).ok());
  // A folder, not empty, where the save writes its temporary file: a failure that holds
  // for root too.
  fs::create_directories(dir / "keep.json.tmp" / "in-the-way");
  // The start differs from the first save's, 2 against 1, so the load below tells which version is
  // on disk.
  Status saved = meeting_save(dir, sample_meeting("keep", 2));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error_text(), test::os::name_taken_text());
  auto kept = meeting_load(dir, "keep");
  ASSERT_TRUE(kept.ok()) << kept.error_text();
  EXPECT_EQ(kept->started_at_ms, 1u);
}

TEST_F(MeetingStore, ConcurrentSavesOfOneMeetingLeaveOneWholeFile) {
  std::vector<Meeting> versions;
  for (int i = 0; i < 6; ++i) {
    Meeting m = sample_meeting("shared", static_cast<std::uint64_t>(i));
    // Each version has its own length, 200 to 450 segments, and its own letter, 'a' to 'f'. A file
    // mixed from two saves, or cut short, would therefore equal none of them.
    m.segments.assign(200 + i * 50, records::Segment{1, "you", std::string(100, 'a' + i)});
    versions.push_back(m);
  }
  std::vector<std::thread> savers;
  std::atomic<int> failures{0};
  for (const Meeting& m : versions) {
    savers.emplace_back([&, m] {
      // Six threads with 20 rounds each make 120 saves that compete for the same file name.
      for (int round = 0; round < 20; ++round) {
        if (!meeting_save(dir, m).ok()) ++failures;
      }
    });
  }
  for (auto& s : savers) s.join();
  EXPECT_EQ(failures.load(), 0);
  auto loaded = meeting_load(dir, "shared");
  ASSERT_TRUE(loaded.ok()) << loaded.error_text();
  EXPECT_NE(std::find(versions.begin(), versions.end(), *loaded), versions.end());
  // Neither a temporary file nor a copy set aside as corrupt may remain; the latter would mean
  // that a save had found a half-written file.
  EXPECT_EQ(file_names_in(dir), (std::vector<std::string>{"shared.json"}));
}

TEST_F(MeetingStore, RenameSpeakerStoresTheTrimmedNameOrRemovesIt) {
  const fs::path settings = root / "settings.json";
  ASSERT_TRUE(meeting_save(dir, sample_meeting("m", 1)).ok());
  auto named = cmd_meeting_rename_speaker(settings, "m", "others", "  Ana  ");
  ASSERT_TRUE(named.ok()) << named.error_text();
  EXPECT_EQ(named->speaker_names, (std::map<std::string, std::string>{{"others", "Ana"}}));
  // The returned meeting must be what is on disk, not just the changed copy in memory.
  EXPECT_EQ(*meeting_load(dir, "m"), *named);
  // The speaker key is used as given, not trimmed.
  ASSERT_TRUE(cmd_meeting_rename_speaker(settings, "m", " s1", "Ben").ok());
  // A name of nothing but whitespace is empty once trimmed, which removes the entry. The entry for
  // " s1" must survive.
  auto removed = cmd_meeting_rename_speaker(settings, "m", "others", " \t ");
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed->speaker_names, (std::map<std::string, std::string>{{" s1", "Ben"}}));
  // Removing a name that was never given is no error and leaves the stored meeting as it was.
  EXPECT_TRUE(cmd_meeting_rename_speaker(settings, "m", "nobody", "").ok());
  EXPECT_EQ(*meeting_load(dir, "m"), *removed);
  auto missing = cmd_meeting_rename_speaker(settings, "absent", "you", "Ana");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error_text(), "No such file or directory (os error 2)");
}

// A rename loads the meeting, changes one name and saves it whole. If two of them overlapped, the
// later save would drop the other's name, so the three steps must run as one.
TEST_F(MeetingStore, ConcurrentRenamesOfOneMeetingAreAllKept) {
  const fs::path settings = root / "settings.json";
  ASSERT_TRUE(meeting_save(dir, sample_meeting("m", 1)).ok());
  constexpr int kThreads = 6;
  constexpr int kRenames = 15;
  std::vector<std::thread> renamers;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    renamers.emplace_back([&, t] {
      for (int i = 0; i < kRenames; ++i) {
        // Each rename has a speaker of its own: thread 2 at step 3 uses 2 * 15 + 3 = 33, or "s33".
        // With no key used twice, the final map must hold 6 * 15 = 90 names.
        const std::string speaker = "s" + std::to_string(t * kRenames + i);
        if (!cmd_meeting_rename_speaker(settings, "m", speaker, "Name " + speaker).ok()) ++failures;
      }
    });
  }
  for (auto& r : renamers) r.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(meeting_load(dir, "m")->speaker_names.size(), std::size_t{kThreads * kRenames})
      << "a rename between another's load and save was lost";
}

TEST_F(MeetingStore, ACopiedFileIsNeverSavedOverTheMeetingOfItsInnerId) {
  const fs::path settings = root / "settings.json";
  ASSERT_TRUE(meeting_save(dir, sample_meeting("m-2", 1)).ok());
  const std::string original = records::meeting_file_text(sample_meeting("m-2", 1));
  Meeting copy = sample_meeting("m-2", 2);
  copy.speaker_names = {{"you", "Copy"}};
  // The file is named "dup" but the id inside is "m-2". A rename that loaded by file name and
  // saved by inner id would overwrite m-2.json with the copy, so it must be refused.
  write_text(dir / "dup.json", records::meeting_file_text(copy));
  auto renamed = cmd_meeting_rename_speaker(settings, "dup", "you", "Ana");
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.error_text(), kMeetingIdMismatch);
  // The start and the speaker name differ between the two files, so these checks would show a
  // change in either one.
  EXPECT_EQ(*meeting_load(dir, "m-2"), sample_meeting("m-2", 1));
  EXPECT_EQ(*meeting_load(dir, "dup"), copy);
  EXPECT_EQ(file_names_in(dir), (std::vector<std::string>{"dup.json", "m-2.json"}));
}

}  // namespace
}  // namespace quorbel::meeting
