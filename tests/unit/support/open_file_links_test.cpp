// What only POSIX file systems have: symbolic links made by anyone, and FIFOs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "support/open_file.h"
#include "test_env/test_folder.h"
#include "test_env/text_file.h"

namespace quorbel {
namespace {

namespace fs = std::filesystem;

TEST(OpenFileLinks, ALinkIsSeenAsItselfAndNeverWrittenThrough) {
  const fs::path dir = test::fresh_test_folder("open_file_links_");
  test::write_text(dir / "target", "kept");
  fs::create_symlink(dir / "target", dir / "link");
  EXPECT_EQ(status_of_entry(dir / "link").kind, FileKind::Other);
  EXPECT_EQ(status_of(dir / "link").kind, FileKind::Regular);
  EXPECT_FALSE(open_for_overwrite(dir / "link").valid());
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(test::read_text(dir / "target"), "kept");
  fs::remove_all(dir);
}

// A FIFO with no reader under a written file's name fails the open instead of blocking it.
TEST(OpenFileLinks, AFifoWithoutAReaderIsNotWaitedOn) {
  const fs::path dir = test::fresh_test_folder("open_file_fifo_");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(status_of(dir / "fifo").kind, FileKind::Other);
  EXPECT_FALSE(open_for_overwrite(dir / "fifo").valid());
  EXPECT_EQ(errno, ENXIO);
  EXPECT_FALSE(open_for_append(dir / "fifo").valid());
  EXPECT_EQ(errno, ENXIO);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorbel
