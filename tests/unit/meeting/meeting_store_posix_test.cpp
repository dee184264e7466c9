// A delete during a change, told by glibc's lock word (Windows' mutexes show no waiter).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "meeting/meeting_store.h"
#include "meeting_store_fixture.h"
#include "sample_meeting.h"
#include "support/atomic_file.h"
#include "test_env/lock_waiters.h"
#include "test_env/wait_until.h"

namespace quorbel::meeting {
namespace {

namespace fs = std::filesystem;
using records::Meeting;

TEST_F(MeetingStore, ADeleteDuringAChangeIsNotUndoneByTheChangesSave) {
  ASSERT_TRUE(meeting_save(dir, sample_meeting("m", 1)).ok());
  // The file's lock lasts as long as the process, so its mutex can be watched.
  std::mutex& file_lock = *lock_file(meeting_file(dir, "m")).mutex();
  std::atomic<bool> delete_returned{false};
  Status deleted = error("not run");
  std::thread deleter;
  auto changed = meeting_update(dir, "m", [&](Meeting& m) {
    m.speaker_names["you"] = "Ana";
    // Loaded and not yet saved: the delete comes now, and either waits for this change
    // to be saved or is done before it.
    deleter = std::thread([&] {
      deleted = meeting_delete(dir, "m");
      delete_returned = true;
    });
    EXPECT_TRUE(
        test::wait_until([&] { return delete_returned.load() || test::has_lock_waiter(file_lock); },
                         "the delete to wait for the change or to end"));
    return ok_status();
  });
  deleter.join();
  EXPECT_TRUE(changed.ok()) << changed.error_text();
  EXPECT_TRUE(deleted.ok()) << deleted.error_text();
  EXPECT_FALSE(fs::exists(meeting_file(dir, "m"))) << "the change saved the deleted meeting back";
}

}  // namespace
}  // namespace quorbel::meeting
