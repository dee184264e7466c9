#include "support/open_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "test_env/test_folder.h"
#include "test_env/text_file.h"

namespace quorbel {
namespace {

namespace fs = std::filesystem;

class OpenFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::fresh_test_folder("open_file_"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

std::string read_all(const UniqueFd& fd) {
  std::string bytes;
  char buffer[256];
  for (;;) {
    const auto n = ::read(fd.get(), buffer, sizeof buffer);
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// A name outside ASCII reaches the file system as the text says, not byte by byte.
TEST_F(OpenFile, AUtf8NameIsTheFileOfThatName) {
  const fs::path path = dir_ / path_from_utf8("Besprechung \xC3\xBC \xF0\x9F\x98\x80.pcm");
  test::write_text(path, "a\r\nb");
  UniqueFd fd = open_for_read(path);
  ASSERT_TRUE(fd.valid()) << errno;
  EXPECT_EQ(read_all(fd), "a\r\nb");  // and the bytes as written
  EXPECT_EQ(test::file_names_in(dir_).size(), 1u);
  const std::u8string listed = fs::directory_iterator(dir_)->path().filename().u8string();
  EXPECT_EQ(std::string(listed.begin(), listed.end()), "Besprechung \xC3\xBC \xF0\x9F\x98\x80.pcm");
}

TEST_F(OpenFile, OverwriteStartsFromEmptyAndAppendGoesOnAtTheEnd) {
  const fs::path path = dir_ / "journal";
  test::write_text(path, "old contents");
  {
    UniqueFd fd = open_for_overwrite(path);
    ASSERT_TRUE(fd.valid()) << errno;
    ASSERT_EQ(write_all(fd.get(), "new\n"), 0);
  }
  {
    UniqueFd fd = open_for_append(path);
    ASSERT_TRUE(fd.valid()) << errno;
    ASSERT_EQ(write_all(fd.get(), "more\n"), 0);
  }
  EXPECT_EQ(test::read_text(path), "new\nmore\n");
  EXPECT_FALSE(open_for_read(dir_ / "missing").valid());
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(OpenFile, StatusSaysWhatStandsUnderTheName) {
  test::write_text(dir_ / "page.md", "12345");
  fs::create_directory(dir_ / "folder");
  struct Case {
    const char* name;
    FileKind kind;
  };
  for (const Case& c :
       {Case{"page.md", FileKind::Regular}, Case{"folder", FileKind::Folder},
        Case{"missing", FileKind::Missing}, Case{"missing/below", FileKind::Missing}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(status_of(dir_ / c.name).kind, c.kind);
    EXPECT_EQ(status_of_entry(dir_ / c.name).kind, c.kind);
  }
  const FileStatus page = status_of(dir_ / "page.md");
  EXPECT_EQ(page.size, 5u);
  UniqueFd fd = open_for_read(dir_ / "page.md");
  const FileStatus opened = status_of(fd);
  EXPECT_EQ(opened.kind, FileKind::Regular);
  EXPECT_EQ(opened.size, 5u);
  EXPECT_EQ(opened.id, page.id);
  EXPECT_EQ(opened.changed_ns, page.changed_ns);
}

// The meeting list knows a file unchanged by its size, change time and identity: a file
// replaced under the same name, with the same size, is another one.
TEST_F(OpenFile, AFileReplacedUnderItsNameIsNotTheSameFile) {
  test::write_text(dir_ / "a.json", "{}");
  test::write_text(dir_ / "b.json", "[]");
  const FileStatus before = status_of(dir_ / "a.json");
  fs::rename(dir_ / "b.json", dir_ / "a.json");
  const FileStatus after = status_of(dir_ / "a.json");
  EXPECT_EQ(after.size, before.size);
  EXPECT_NE(after.id, before.id);
}

TEST_F(OpenFile, RemoveTakesAFileAndSaysWhenNothingWasThere) {
  test::write_text(dir_ / "page.md", "x");
  EXPECT_EQ(remove_file(dir_ / "page.md"), 0);
  EXPECT_EQ(status_of(dir_ / "page.md").kind, FileKind::Missing);
  EXPECT_EQ(remove_file(dir_ / "page.md"), ENOENT);
}

}  // namespace
}  // namespace quorbel
