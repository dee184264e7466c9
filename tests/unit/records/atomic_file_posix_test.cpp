// What only POSIX systems have under a data file's name or in a process: a FIFO, a
// descriptor table that is full, and file modes under a file-creation mask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/atomic_file.h"
#include "test_env/no_free_descriptors.h"
#include "test_env/test_folder.h"

namespace quorbel {
namespace {

namespace fs = std::filesystem;

class AtomicFilePosix : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::fresh_test_folder("atomic_posix_"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// A FIFO is refused, never waited on: what stands under the name decides.
TEST_F(AtomicFilePosix, ReadRefusesAFifo) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo.json").c_str(), 0644), 0);
  const FileRead read = read_file(dir_ / "fifo.json", 10);
  EXPECT_EQ(read.end, FileReadEnd::Refused);
  EXPECT_EQ(read.bytes, "");
  EXPECT_EQ(read.error, std::string(kNotRegularFile));
}

// A fault of the system fails the read and says nothing of the file.
TEST_F(AtomicFilePosix, ReadFailsWhenNoDescriptorIsFree) {
  ASSERT_TRUE(write_file_atomic(dir_ / "good.json", "{}").ok());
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

// A secret is for the user alone whatever the file-creation mask, also when it replaces a
// file others could read; a data file keeps the system's default rights.
TEST_F(AtomicFilePosix, OwnerOnlyWriteKeepsTheFileForTheUserWhateverTheMask) {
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

}  // namespace
}  // namespace quorbel
