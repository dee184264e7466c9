/*
 * Checks how the shared application state is built from the settings path and how its fields
 * behave under their locks. The history file is placed beside the settings and loaded at
 * construction, while the other fields checked start out empty. Audio kept for a retry goes
 * through a bounded insert that holds at most ten entries by id. The last test uses a second
 * thread to show that holding one field's lock does not block two others.
 */
#include "state/app_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "test_env/deadline.h"
#include "test_env/test_folder.h"

namespace quorbel::state {
namespace {

namespace fs = std::filesystem;

TEST(AppState, HistoryLiesBesideTheSettings) {
  struct Case {
    fs::path settings;
    fs::path history;
  };
  // Only the file name is replaced: a relative path stays relative, and a file directly under the
  // root stays there.
  const Case cases[] = {
      {"/data/com.merlisk.app/settings.json", "/data/com.merlisk.app/history.json"},
      {"settings.json", "history.json"},  // no parent: relative to the working folder
      {"rel/dir/settings.json", "rel/dir/history.json"},
      {"/settings.json", "/history.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.string());
    EXPECT_EQ(history_path(c.settings), c.history);
  }
}

TEST(AppState, StartsEmptyWithTheHistoryLoadedFromBesideTheSettings) {
  const auto dir = test::fresh_test_folder("state_");
  auto state = AppState::create(dir / "settings.json");
  EXPECT_EQ(state->settings_path, dir / "settings.json");
  ASSERT_NE(state->history_store, nullptr);
  EXPECT_EQ(state->history_store->path(), dir / "history.json");
  EXPECT_EQ(state->history_store->capacity(), 500u);
  // Each lock() here gives a temporary guard that is released at the end of its statement, so the
  // checks do not hold several locks at once.
  EXPECT_TRUE(state->retry_audio.lock()->empty());
  EXPECT_FALSE(state->active_meeting.lock()->has_value());
  EXPECT_FALSE(state->meeting_suggestion.lock()->has_value());
  EXPECT_TRUE(state->live_captions.lock()->empty());
  fs::remove_all(dir);
}

TEST(AppState, SettingsPathWithoutParentUsesTheBareHistoryName) {
  AppState state("settings.json");
  EXPECT_EQ(state.history_store->path(), fs::path("history.json"));
}

TEST(RetryAudio, TheEleventhFailureEvictsTheSmallestId) {
  AppState state("/nonexistent-quorbel/settings.json");
  // Inserted out of order: eviction goes by id, not by arrival.
  for (std::uint64_t id : {5, 3, 9, 1, 7, 2, 10, 4, 8, 6})
    bounded_cache_insert(state, id, {{1}, "p", id});
  ASSERT_EQ(state.retry_audio.lock()->size(), 10u);

  // The cache is full with ids 1 to 10, so this insert has to push one out. Id 1 goes although 5
  // arrived first, which leaves 2 to 11.
  bounded_cache_insert(state, 11, {{2}, "eleventh", 1500});
  // This guard lives to the end of the test, so further inserts into the same cache belong before
  // it.
  auto cache = state.retry_audio.lock();
  EXPECT_EQ(cache->size(), 10u);
  EXPECT_FALSE(cache->count(1));
  for (std::uint64_t id = 2; id <= 11; ++id) EXPECT_TRUE(cache->count(id)) << id;
  EXPECT_EQ(cache->at(11), (RetryAudio{{2}, "eleventh", 1500}));
}

TEST(RetryAudio, SameIdIsReplacedBelowTheLimit) {
  AppState state("/nonexistent-quorbel/settings.json");
  bounded_cache_insert(state, 4, {{1}, "first", 10});
  // The audio, the text and the number are all replaced together; nothing of the first entry is
  // merged into the second.
  bounded_cache_insert(state, 4, {{2, 3}, "second", 20});
  auto cache = state.retry_audio.lock();
  ASSERT_EQ(cache->size(), 1u);
  EXPECT_EQ(cache->at(4), (RetryAudio{{2, 3}, "second", 20}));
}

TEST(AppState, EachFieldHasItsOwnLock) {
  AppState state("/nonexistent-quorbel/settings.json");
  // Held by this thread until the other one is done or the wait gives up.
  std::optional held(state.retry_audio.lock());
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread other([&] {
    // Blocks while `held` is held if the fields share a lock.
    *state.meeting_suggestion.lock() = "Weekly sync";
    state.active_meeting.lock()->emplace(std::make_shared<state::MeetingHandle>());
    done.set_value();
  });
  // The outcome is stored instead of asserted here: a failed ASSERT would leave the test with the
  // thread still joinable, and destroying such a thread ends the whole program.
  const bool in_time =
      finished.wait_for(test::deadline(std::chrono::seconds(10))) == std::future_status::ready;
  held.reset();  // lets a blocked thread finish, so the join below returns either way
  other.join();
  ASSERT_TRUE(in_time) << "another field's lock waited for the held one";
  // Read after the join, so the other thread's write is certain to have finished.
  EXPECT_EQ(*state.meeting_suggestion.lock(), "Weekly sync");
}

}  // namespace
}  // namespace quorbel::state
