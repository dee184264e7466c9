// Reads of what only POSIX systems have under a data file's name or in a process: a FIFO,
// and a descriptor table that is full.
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

}  // namespace
}  // namespace quorbel
