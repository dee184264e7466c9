// The owners of Windows' two kinds of descriptor: the C runtime's, which UniqueFd holds
// on Windows (the log, the console), and Win32 handles (support's Windows files).
#include "support/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <string>
#include <utility>

#include "support/windows/unique_handle.h"

namespace quorbel {
namespace {

bool is_open(HANDLE h) {
  DWORD flags = 0;
  return ::GetHandleInformation(h, &flags) != 0;
}

TEST(UniqueHandle, TheLastOwnerClosesAndAMoveHandsOwnershipOver) {
  HANDLE raw = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  {
    UniqueHandle first(raw);
    UniqueHandle second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_TRUE(second.valid());
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event.valid());
  EXPECT_EQ(event.close(), 0u);
  EXPECT_FALSE(event.valid());
  EXPECT_EQ(event.close(), 0u);  // nothing left to close
  // Both ways Win32 marks a failed open count as no handle.
  EXPECT_FALSE(UniqueHandle(nullptr).valid());
  EXPECT_FALSE(UniqueHandle(INVALID_HANDLE_VALUE).valid());
}

TEST(UniqueFd, OwnsADescriptorOfTheCRuntimeAndWritesAllOfABuffer) {
  int ends[2];
  ASSERT_EQ(::_pipe(ends, 1 << 16, _O_BINARY), 0);
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  const std::string bytes(40'000, 'q');
  std::size_t written = 0;
  EXPECT_EQ(write_all(write_end.get(), bytes, &written), 0);
  EXPECT_EQ(written, bytes.size());
  EXPECT_EQ(write_end.close(), 0);
  std::string arrived;
  char buf[4096];
  for (int n; (n = ::_read(read_end.get(), buf, sizeof buf)) > 0;) arrived.append(buf, n);
  EXPECT_EQ(arrived, bytes);
}

}  // namespace
}  // namespace quorbel
