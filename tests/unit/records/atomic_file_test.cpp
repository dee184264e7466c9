#include "support/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include "test_env/no_free_descriptors.h"
#include "test_env/test_folder.h"

namespace quorbel {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test makes the folder itself (or finds it missing).
    dir_ = test::fresh_test_folder("atomic_");
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(AtomicFile, WriteCreatesFoldersReplacesWholeAndLeavesNoTemporary) {
  const fs::path p = dir_ / "a" / "b" / "data.json";
  ASSERT_TRUE(write_file_atomic(p, "first, longer content").ok());
  ASSERT_TRUE(write_file_atomic(p, "second").ok());
  auto r = read_file_if_exists(p, kJsonFileLimit);
  ASSERT_TRUE(r.ok()) << r.error_text();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ(**r, "second");
  EXPECT_FALSE(fs::exists(dir_ / "a" / "b" / "data.json.tmp"));
  ASSERT_TRUE(write_file_atomic(p, "").ok());
  EXPECT_EQ(**read_file_if_exists(p, kJsonFileLimit), "");
}

// A secret is for the user alone whatever the file-creation mask, also when it replaces a
// file others could read; a data file keeps the system's default rights.
TEST_F(AtomicFile, OwnerOnlyWriteKeepsTheFileForTheUserWhateverTheMask) {
  auto mode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
  };
  auto write_under = [](mode_t mask, const fs::path& p, FileAccess access) {
    const mode_t before = ::umask(mask);
    const Status written = write_file_atomic(p, "secret", access);
    ::umask(before);
    return written;
  };
  const fs::path secret = dir_ / "token";
  struct Case {
    const char* name;
    mode_t mask;
  };
  const Case cases[] = {{"the usual mask", 022},
                        {"a mask that takes nothing", 0},
                        {"a mask that takes everything", 0777}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status written = write_under(c.mask, secret, FileAccess::OwnerOnly);
    ASSERT_TRUE(written.ok()) << written.error_text();
    EXPECT_EQ(mode(secret), 0600u);
    fs::permissions(secret, fs::perms(0644));
  }
  EXPECT_EQ(**read_file_if_exists(secret, kJsonFileLimit), "secret");

  const fs::path data = dir_ / "data.json";
  ASSERT_TRUE(write_under(0, data, FileAccess::Default).ok());
  EXPECT_EQ(mode(data), 0644u);
}

TEST_F(AtomicFile, ReadTellsMissingFromFailing) {
  auto missing = read_file_if_exists(dir_ / "none.json", kJsonFileLimit);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  fs::create_directories(dir_ / "folder.json");
  auto folder = read_file_if_exists(dir_ / "folder.json", kJsonFileLimit);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error_text(), "Is a directory (os error 21)");
  EXPECT_FALSE(write_file_atomic(dir_ / "folder.json", "x").ok());
  EXPECT_FALSE(fs::exists(dir_ / "folder.json.tmp"));
}

// What stands under the name decides a refusal; a fault of the system fails the read and
// says nothing of the file.
TEST_F(AtomicFile, ReadTellsARefusedFileFromAFailedRead) {
  fs::create_directories(dir_ / "folder.json");
  ASSERT_EQ(::mkfifo((dir_ / "fifo.json").c_str(), 0644), 0);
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
      {"fifo.json", FileReadEnd::Refused, "", std::string(kNotRegularFile)},
      {"big.json", FileReadEnd::Refused, "", "larger than 10 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileRead read = read_file(dir_ / c.name, 10);
    EXPECT_EQ(read.end, c.end);
    EXPECT_EQ(read.bytes, c.bytes);
    EXPECT_EQ(read.error, c.error);
  }

  FileRead busy;
  bool full = false;
  {
    test::NoFreeDescriptors none;
    full = none.full();
    busy = read_file(dir_ / "good.json", 10);
  }
  ASSERT_TRUE(full) << "the descriptor table did not fill";
  EXPECT_EQ(busy.end, FileReadEnd::Failed);
  EXPECT_EQ(busy.error, "Too many open files (os error 24)");
}

TEST_F(AtomicFile, MoveAsideKeepsTheBytesUnderACorruptName) {
  const fs::path p = dir_ / "history.json";
  ASSERT_TRUE(write_file_atomic(p, "{broken").ok());
  auto moved = move_aside_corrupt(p, 1700000000123);
  ASSERT_TRUE(moved.ok()) << moved.error_text();
  EXPECT_EQ(*moved, dir_ / "history.json.corrupt-1700000000123");
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(**read_file_if_exists(*moved, kJsonFileLimit), "{broken");
  auto again = move_aside_corrupt(p, 1);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error_text(), "No such file or directory (os error 2)");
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
