// The list of achievements already shown: achievements.json read and written whole,
// compact, in the page's order; a file that is not a list of ids is reported and kept.
#include "history/seen_achievements.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_env/test_folder.h"

namespace quorbel::history {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a comparison with expected content fails
// instead of crashing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The functions under test are given the path of the settings file and keep their list beside it.
// SetUp makes only the root, not the data folder, so the first save has to create that.
class SeenAchievements : public ::testing::Test {
 protected:
  void SetUp() override { root_ = test::fresh_test_folder("achievements_"); }
  void TearDown() override { fs::remove_all(root_); }
  fs::path settings() const { return root_ / "data" / "settings.json"; }
  fs::path file() const { return root_ / "data" / "achievements.json"; }
  // Returns the contents of the files set aside, not their names, whose endings are not fixed. The
  // data folder must exist, or the directory iterator throws.
  std::vector<std::string> kept_copies() const {
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(root_ / "data")) {
      if (e.path().filename().string().starts_with("achievements.json.corrupt-")) {
        kept.push_back(read_file(e.path()));
      }
    }
    return kept;
  }
  fs::path root_;
};

TEST_F(SeenAchievements, NoFileIsAnEmptyListAndSavesReadBackCompactAndInOrder) {
  // Not even the folder exists yet; that is an empty list and not an error.
  auto none = cmd_get_seen_achievements(settings());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  struct Case {
    std::vector<std::string> ids;
    std::string bytes;
  };
  // The cases share one file and each save replaces it whole: the last list is shorter than the
  // one before, and nothing of the longer text may remain.
  const Case cases[] = {
      {{}, "[]"},
      {{"w1k", "t1", "s7", "t1"}, R"(["w1k","t1","s7","t1"])"},  // repetitions stay
      {{"tm60"}, R"(["tm60"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ASSERT_TRUE(cmd_save_seen_achievements(settings(), c.ids).ok());
    EXPECT_EQ(read_file(file()), c.bytes);
    auto read = cmd_get_seen_achievements(settings());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, c.ids);
  }
  // Replacing a list that reads well leaves no copy; only a damaged file is set aside.
  EXPECT_TRUE(kept_copies().empty());
}

TEST_F(SeenAchievements, AFileThatIsNoListGivesItsErrorAndIsMovedAsideBySaving) {
  // An output stream does not create folders, and no save has run here to make this one.
  fs::create_directories(root_ / "data");
  // An object instead of a list, a number among the ids, a list that is not closed, and an empty
  // file, which unlike a missing one is an error.
  const char* const bad[] = {R"({"ids":["t1"]})", R"(["t1",2])", "[\"t1\"", ""};
  for (const char* content : bad) {
    SCOPED_TRACE(content);
    // The unnamed stream closes at the end of the statement, so the bytes are in the file before
    // it is read.
    std::ofstream(file(), std::ios::trunc) << content;
    auto read = cmd_get_seen_achievements(settings());
    ASSERT_FALSE(read.ok());
    EXPECT_FALSE(read.error_text().empty());
    EXPECT_EQ(read_file(file()), content) << "reading leaves the file as it is";
  }
  // Written again because the loop leaves its last text in the file; the message and the kept copy
  // below both depend on this one.
  std::ofstream(file(), std::ios::trunc) << R"({"ids":["t1"]})";
  EXPECT_EQ(cmd_get_seen_achievements(settings()).error_text(),
            "invalid type: map, expected a sequence at line 1 column 1");

  ASSERT_TRUE(cmd_save_seen_achievements(settings(), {"t1"}).ok());
  EXPECT_EQ(read_file(file()), R"(["t1"])");
  EXPECT_EQ(kept_copies(), std::vector<std::string>{R"({"ids":["t1"]})"});
}

TEST_F(SeenAchievements, AFolderThatCannotBeMadeFailsTheSaveWithItsText) {
  // A regular file takes the folder's name, so the save can neither create the folder nor write
  // into it.
  std::ofstream(root_ / "data") << "a file where the folder should be";
  const Status saved = cmd_save_seen_achievements(settings(), {"t1"});
  ASSERT_FALSE(saved.ok());
  EXPECT_FALSE(saved.error_text().empty());
}

}  // namespace
}  // namespace quorbel::history
