// A delete that waits for a write of its page, told by glibc's lock word (Windows'
// mutexes show no waiter).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "support/atomic_file.h"
#include "test_env/lock_waiters.h"
#include "test_env/wait_until.h"
#include "wiki/wiki_pages.h"
#include "wiki_pages_fixture.h"

namespace quorbel::wiki {
namespace {

namespace fs = std::filesystem;

TEST_F(WikiPages, ADeleteWaitsForAWriteOfItsPageThatIsUnderWay) {
  ASSERT_TRUE(write_wiki_page(wiki_, morning_run()).ok());
  // Held as a write of the page holds it, between its look at the file and the write.
  auto writing = lock_file(page_file("morning-run.md"));
  std::atomic<bool> returned{false};
  Status deleted = error("not run");
  std::thread deleter([&] {
    deleted = delete_wiki_page(wiki_, "Morning Run");
    returned = true;
  });
  EXPECT_TRUE(
      test::wait_until([&] { return returned.load() || test::has_lock_waiter(*writing.mutex()); },
                       "the delete to wait for the page's lock or to end"));
  EXPECT_TRUE(fs::exists(page_file("morning-run.md")))
      << "the page was deleted in the middle of its write";
  writing.unlock();
  deleter.join();
  EXPECT_TRUE(deleted.ok()) << deleted.error_text();
  EXPECT_FALSE(fs::exists(page_file("morning-run.md")));
}

}  // namespace
}  // namespace quorbel::wiki
