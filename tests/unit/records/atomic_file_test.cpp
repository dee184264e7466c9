/*
 * Checks the file helpers against a real folder on disk: whole-file replacement, reads that tell a
 * missing file from a failing one, moving a bad file aside, and a lock around read-modify-write.
 * The fixture hands each test a path where nothing exists yet, and the tests mostly build their
 * input with write_file_atomic and look at the result through read_file_if_exists, so a fault in
 * either shows up widely.
 */
#include "support/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "test_env/test_folder.h"

namespace quorbel {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test makes the folder itself (or finds it missing).
    dir_ = test::fresh_test_folder("atomic_");
    // Leaves only the path: the first write must then create dir_ itself as well as the folders
    // below it.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(AtomicFile, WriteCreatesFoldersReplacesWholeAndLeavesNoTemporary) {
  const fs::path p = dir_ / "a" / "b" / "data.json";
  // The first text has 21 bytes and the second 6, so an overwrite in place without truncation
  // would leave a tail and fail the comparison.
  ASSERT_TRUE(write_file_atomic(p, "first, longer content").ok());
  ASSERT_TRUE(write_file_atomic(p, "second").ok());
  auto r = read_file_if_exists(p, kJsonFileLimit);
  ASSERT_TRUE(r.ok()) << r.error_text();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ(**r, "second");
  EXPECT_FALSE(fs::exists(dir_ / "a" / "b" / "data.json.tmp"));
  // An empty file must come back as a present, empty string, not as the missing-file result.
  ASSERT_TRUE(write_file_atomic(p, "").ok());
  EXPECT_EQ(**read_file_if_exists(p, kJsonFileLimit), "");
}

TEST_F(AtomicFile, ReadTellsMissingFromFailing) {
  auto missing = read_file_if_exists(dir_ / "none.json", kJsonFileLimit);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  fs::create_directories(dir_ / "folder.json");
  auto folder = read_file_if_exists(dir_ / "folder.json", kJsonFileLimit);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error_text(), "Is a directory (os error 21)");
  // A folder cannot be replaced by a file, and the failed write must also clear its temporary.
  EXPECT_FALSE(write_file_atomic(dir_ / "folder.json", "x").ok());
  EXPECT_FALSE(fs::exists(dir_ / "folder.json.tmp"));
}

// What stands under the name decides a refusal (a fault of the system failing the read:
// atomic_file_posix_test.cpp).
TEST_F(AtomicFile, ReadTellsARefusedFileFromAFailedRead) {
  fs::create_directories(dir_ / "folder.json");
  // 11 bytes is one more than the limit of 10 passed to read_file below, the smallest size that
  // must be refused.
  ASSERT_TRUE(write_file_atomic(dir_ / "big.json", std::string(11, 'x')).ok());
  ASSERT_TRUE(write_file_atomic(dir_ / "good.json", "{}").ok());
  struct Case {
    const char* name;
    FileReadEnd end;
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"none.json", FileReadEnd::Missing, "", ""},
      {"good.json", FileReadEnd::Read, "{}", ""},
      {"folder.json", FileReadEnd::Refused, "", "Is a directory (os error 21)"},
      {"big.json", FileReadEnd::Refused, "", "larger than 10 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileRead read = read_file(dir_ / c.name, 10);
    EXPECT_EQ(read.end, c.end);
    EXPECT_EQ(read.bytes, c.bytes);
    EXPECT_EQ(read.error, c.error);
  }
}

TEST_F(AtomicFile, MoveAsideKeepsTheBytesUnderACorruptName) {
  const fs::path p = dir_ / "history.json";
  ASSERT_TRUE(write_file_atomic(p, "{broken").ok());
  auto moved = move_aside_corrupt(p, 1700000000123);
  ASSERT_TRUE(moved.ok()) << moved.error_text();
  EXPECT_EQ(*moved, dir_ / "history.json.corrupt-1700000000123");
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(**read_file_if_exists(*moved, kJsonFileLimit), "{broken");
  // The file has already been moved, so a second call finds nothing under the name and must report
  // that.
  auto again = move_aside_corrupt(p, 1);
  ASSERT_FALSE(again.ok());
  // The system's own text of its "no such file" (2 for errno and for Win32 alike).
  EXPECT_EQ(again.error_text(), std::system_category().message(2) + " (os error 2)");
}

TEST_F(AtomicFile, LockFileSerialisesReadModifyWrite) {
  const fs::path p = dir_ / "counter";
  ASSERT_TRUE(write_file_atomic(p, "0").ok());
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread names the file differently; the lock is still the same one.
    const fs::path mine = t % 2 ? p : dir_ / "." / "counter";
    threads.emplace_back([mine] {
      for (int i = 0; i < kRounds; ++i) {
        // The named local stays in scope until the round ends, covering read, add and write.
        // Without it two threads could both read 7 and both write 8, and the total would fall
        // short of 100.
        auto lock = lock_file(mine);
        const int n = std::stoi(**read_file_if_exists(mine, kJsonFileLimit));
        ASSERT_TRUE(write_file_atomic(mine, std::to_string(n + 1)).ok());
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(**read_file_if_exists(p, kJsonFileLimit), std::to_string(kThreads * kRounds));
}

}  // namespace
}  // namespace quorbel
