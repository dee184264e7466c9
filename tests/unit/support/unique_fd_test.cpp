#include "support/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace quorbel {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, TheLastOwnerClosesAndAMoveHandsOwnershipOver) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const int read_end = ends[0];
  UniqueFd write_end(ends[1]);
  {
    UniqueFd first(read_end);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_TRUE(is_open(read_end));
  }
  EXPECT_FALSE(is_open(read_end));
  EXPECT_EQ(write_end.close(), 0);
  EXPECT_FALSE(write_end.valid());
  EXPECT_EQ(write_end.close(), 0);  // nothing left to close
}

// A pipe with nobody reading takes only so much: the write stops with the system's error
// and says how far it got, and exactly those bytes arrive.
TEST(WriteAll, GoesOnAfterShortWritesAndSaysHowMuchWentOutBeforeAFailure) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  const int capacity = ::fcntl(write_end.get(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);

  std::string bytes;
  for (int i = 0; i < 4 * capacity; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  std::size_t written = 0;
  EXPECT_EQ(write_all(write_end.get(), bytes, &written), EAGAIN);
  EXPECT_EQ(written, static_cast<std::size_t>(capacity));

  std::string arrived(bytes.size(), '\0');
  const ssize_t n = ::read(read_end.get(), arrived.data(), arrived.size());
  ASSERT_EQ(n, capacity);
  arrived.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(arrived, bytes.substr(0, written));

  EXPECT_EQ(write_all(write_end.get(), "tail", &written), 0);
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(write_all(-1, "x"), EBADF);
}

}  // namespace
}  // namespace quorbel
