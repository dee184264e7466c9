/*
 * Runs read_log_tail on real files and checks which file it picks, how many lines it returns and
 * which bytes it refuses. Each test gets its own folder, filled through the fixture's write(),
 * which stores exact bytes and can set the file's time. A folder without a log gives a fixed text,
 * while a folder that does not exist gives an error.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "commands/shell_commands.h"
#include "test_env/test_folder.h"

namespace quorbel::commands {
namespace {

namespace fs = std::filesystem;

class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = test::fresh_test_folder("read_log_"); }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path write(const std::string& name, const std::string& bytes,
                 std::optional<fs::file_time_type> written = std::nullopt) {
    const fs::path path = folder_ / name;
    // Binary mode keeps "\r\n" and cut characters as given. The stream is a temporary, closed at
    // the end of this statement, so its data is written before the time is set below; a later
    // flush would change that time again.
    std::ofstream(path, std::ios::binary) << bytes;
    if (written) fs::last_write_time(path, *written);
    return path;
  }

  fs::path folder_;
};

TEST_F(LogFolder, GivesTheLastLinesOfTheFile) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::uint64_t> lines;
    std::string expected;
  };
  // The closing line feed ends a line and does not start an empty one: two lines of
  // "a\r\nb\nc\nd\ne\n" are "d\ne", and the result has no line feed at its end.
  const Case cases[] = {
      {"all lines, carriage returns dropped", "a\r\nb\nc\nd\ne\n", std::nullopt, "a\nb\nc\nd\ne"},
      {"last two", "a\r\nb\nc\nd\ne\n", 2, "d\ne"},
      {"the default is 300", "a\r\nb\nc\nd\ne\n", 300, "a\nb\nc\nd\ne"},
      {"zero lines", "a\nb\n", 0, ""},
      {"more asked than there are", "a\nb\n", 10, "a\nb"},
      {"text after the last line feed is a line", "a\nb", 1, "b"},
      {"empty lines are kept", "a\n\n\nb\n", std::nullopt, "a\n\n\nb"},
      {"a lone carriage return stays", "a\rb\nc\r", std::nullopt, "a\rb\nc\r"},
      {"empty file", "", std::nullopt, ""},
      {"cut two-byte character at the end", "one\ntw\xC3", std::nullopt, "one\ntw"},
      {"cut three-byte character at the end", "one\n\xE2\x82", std::nullopt, "one"},
      {"cut four-byte character at the end", "x\xF0\x9F\x98", std::nullopt, "x"},
      {"whole characters at the end stay", "caf\xC3\xA9\n\xE2\x82\xAC", std::nullopt,
       "caf\xC3\xA9\n\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same name each time: opening the stream truncates the file, so the folder holds one log
    // with only this case's bytes.
    write("merlisk.log.2026-12-16", c.content);
    auto text = read_log_tail(folder_, c.lines);
    ASSERT_TRUE(text.ok()) << text.error_text();
    EXPECT_EQ(*text, c.expected);
  }
}

TEST_F(LogFolder, RefusesTextThatIsNotUtf8) {
  // Only a character cut at the very end is forgiven; anything else ill-formed is not.
  const std::string bad[] = {"\xFF\nok\n", "ok\n\xC3\x28\n", "ends in a bad pair \xE0\x80"};
  // 0xFF can never occur in UTF-8, and 0x28 cannot follow 0xC3. The last string does stop at its
  // end, but 0xE0 needs 0xA0 to 0xBF next, so with 0x80 it is no cut character.
  for (const std::string& content : bad) {
    SCOPED_TRACE(content);
    write("merlisk.log", content);
    auto text = read_log_tail(folder_, std::nullopt);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error_text(), "stream did not contain valid UTF-8");
  }
}

// The time decides, not the date in the name: the file dated the 15th is written at `now` and
// beats the one dated the 16th, which is two hours older. The entries that must be passed over are
// given later times, so picking one of them would change the result.
TEST_F(LogFolder, ReadsTheFileWrittenLast) {
  const auto now = fs::file_time_type::clock::now();
  write("merlisk.log.2026-12-15", "newer\n", now);
  write("merlisk.log.2026-12-16", "older\n", now - std::chrono::hours(2));
  write("merlisk.log", "oldest\n", now - std::chrono::hours(5));
  write("other.txt", "not a log\n", now + std::chrono::hours(1));
  write("merlisk.lo", "too short a name\n", now + std::chrono::hours(1));
  // Made after `now`, so newer than every log even where a folder's time cannot be set
  // (Windows' C runtime sets the times of files only).
  fs::create_directory(folder_ / "merlisk.log.dir");
  std::error_code ec;
  // The error_code form does not throw where the time cannot be set, and `ec` is left unread
  // because the test holds either way.
  fs::last_write_time(folder_ / "merlisk.log.dir", now + std::chrono::hours(1), ec);

  auto text = read_log_tail(folder_, std::nullopt);
  ASSERT_TRUE(text.ok()) << text.error_text();
  EXPECT_EQ(*text, "newer");
}

TEST_F(LogFolder, AFileNamedExactlyLikeThePrefixIsALog) {
  write("merlisk.log", "plain\n");
  auto text = read_log_tail(folder_, std::nullopt);
  ASSERT_TRUE(text.ok()) << text.error_text();
  EXPECT_EQ(*text, "plain");
}

// A name one character short and a directory with a fitting name both fail to count as logs.
// Finding none is a success with a fixed text, not an error.
TEST_F(LogFolder, WithoutCandidatesSaysSo) {
  write("merlisk.lo", "x\n");
  fs::create_directory(folder_ / "merlisk.log.2026-01-01");
  auto text = read_log_tail(folder_, std::nullopt);
  ASSERT_TRUE(text.ok()) << text.error_text();
  EXPECT_EQ(*text, "(no log file yet)");
}

TEST_F(LogFolder, AMissingFolderIsAnError) {
  auto text = read_log_tail(folder_ / "absent", std::nullopt);
  ASSERT_FALSE(text.ok());
  EXPECT_FALSE(text.error_text().empty());
}

}  // namespace
}  // namespace quorbel::commands
