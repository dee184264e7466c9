/*
 * Calls the command functions directly, without the dispatcher, and checks both what they return
 * and what reached the fakes behind the app. Most tests build a TestApp of their own, while the
 * state queries need only the AppState that their fixture creates. To test a failure, a fake is
 * told to fail first, and the command must then return the fake's text unchanged.
 */
#include "commands/shell_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "orchestrator/orchestrator_handle.h"
#include "state/app_state.h"
#include "state/meeting_handle.h"
#include "test_app.h"

namespace quorbel::commands {
namespace {

using testing::TestApp;

// An address must begin with an allowed one exactly, in the same letter case and including the
// slash after the host or repository. That slash is what tells the allowed host from a longer one
// that merely starts with the same name.
TEST(OpenUrl, OpensOnlyAllowedAddresses) {
  struct Case {
    std::string url;
    bool opened;
  };
  // Whitespace and control characters are refused beyond ASCII too, yet the two bytes of an
  // accented letter pass, so bytes above 0x7F are not refused as such. The row with a NUL gives
  // its length, 20 for the address plus the NUL and "x", because the literal would otherwise end
  // at the NUL.
  const Case cases[] = {
      {"https://quorbel.app/", true},
      {"https://chromewebstore.google.com/", true},
      {"https://github.com/quorbelhq/quorbel-releases/", true},
      {"https://quorbel.app/pricing?plan=pro#faq", true},
      {"https://github.com/quorbelhq/quorbel-releases/releases/tag/v0.2.0", true},
      {"https://quorbel.app", false},
      {"https://github.com/quorbelhq/quorbel-releases", false},
      {"HTTPS://QUORBEL.APP/", false},
      {"https://Quorbel.app/", false},
      {"http://quorbel.app/", false},
      {"https://quorbel.app.example.test/", false},
      {"https://github.com/someone-else/quorbel-releases/", false},
      {"", false},
      {"https://quorbel.app/a b", false},
      {"https://quorbel.app/a\tb", false},
      {"https://quorbel.app/\nother", false},
      {"https://quorbel.app/\r", false},
      {std::string("https://quorbel.app/\0x", 22), false},
      {"https://quorbel.app/\x7f", false},
      {"https://quorbel.app/\xC2\x85", false},      // NEXT LINE
      {"https://quorbel.app/\xC2\xA0", false},      // NO-BREAK SPACE
      {"https://quorbel.app/\xE2\x80\xA8", false},  // LINE SEPARATOR
      {"https://quorbel.app/caf\xC3\xA9", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // A new app for each case, so the browser's list holds nothing from the case before.
    TestApp t;
    const Status status = cmd_open_url(t.app, c.url);
    if (c.opened) {
      EXPECT_TRUE(status.ok()) << status.error_text();
      EXPECT_EQ(t.fake.browser.opened(), std::vector<std::string>{c.url});
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error_text(), "url not allowed");
      // A refused address must not reach the browser at all; the error alone would not show that.
      EXPECT_TRUE(t.fake.browser.opened().empty());
    }
  }
}

TEST(OpenUrl, HandsOnTheBrowserFailure) {
  TestApp t;
  t.fake.browser.fail_opens("no handler for https");
  // The address is an allowed one, so the call gets past the check and the error can only be the
  // browser's.
  const Status status = cmd_open_url(t.app, "https://quorbel.app/");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error_text(), "no handler for https");
}

TEST(Autolaunch, TurnsOnAndOffAndHandsOnFailures) {
  TestApp t;
  EXPECT_EQ(cmd_get_autolaunch(t.app).value(), false);
  ASSERT_TRUE(cmd_set_autolaunch(t.app, true).ok());
  EXPECT_TRUE(t.fake.autostart.enabled());
  EXPECT_EQ(cmd_get_autolaunch(t.app).value(), true);
  ASSERT_TRUE(cmd_set_autolaunch(t.app, false).ok());
  EXPECT_FALSE(t.fake.autostart.enabled());

  // Set only after the switching above has been checked, since that part needs both calls to
  // succeed. The two texts differ, which shows that each command returns the failure of its own
  // call.
  t.fake.autostart.fail_enable("access denied");
  t.fake.autostart.fail_query("registry unavailable");
  EXPECT_EQ(cmd_set_autolaunch(t.app, true).error_text(), "access denied");
  EXPECT_EQ(cmd_get_autolaunch(t.app).error_text(), "registry unavailable");
}

TEST(Clipboard, SetsTheTextOrHandsOnTheFailure) {
  TestApp t;
  ASSERT_TRUE(cmd_copy_to_clipboard(t.app, "caf\xC3\xA9 \xF0\x9F\x8E\x89").ok());
  // Compared byte for byte, with a two-byte and a four-byte character, so any change of encoding
  // on the way would show.
  EXPECT_EQ(t.fake.clipboard.texts(), std::vector<std::string>{"caf\xC3\xA9 \xF0\x9F\x8E\x89"});
  t.fake.clipboard.fail_sets("clipboard busy");
  EXPECT_EQ(cmd_copy_to_clipboard(t.app, "x").error_text(), "clipboard busy");
}

TEST(VersionAndRestart, ComeFromThePackageAndTheDesktop) {
  TestApp t;
  // The version is written out here, so this line has to change along with the package version.
  EXPECT_EQ(cmd_app_version(t.app), "0.1.93");
  // The fake desktop counts the restart and lets the call return, so the test can go on.
  cmd_restart_app(t.app);
  EXPECT_EQ(t.fake.desktop.restarts(), 1);
}

class StateQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    // The state gets a path in a new folder, and the fixture itself writes no settings file there.
    state_ = state::AppState::create(testing::fresh_folder("state") / "settings.json");
  }
  std::shared_ptr<state::AppState> state_;
};

TEST_F(StateQueries, MeetingSuggestionStaysUntilDismissed) {
  EXPECT_EQ(state::cmd_get_meeting_suggestion(*state_), std::nullopt);
  *state_->meeting_suggestion.lock() = "Weekly sync - Meet";
  EXPECT_EQ(state::cmd_get_meeting_suggestion(*state_), "Weekly sync - Meet");
  // Asked twice on purpose: reading the suggestion must not use it up, only dismissing it does.
  EXPECT_EQ(state::cmd_get_meeting_suggestion(*state_), "Weekly sync - Meet");
  state::cmd_dismiss_meeting_suggestion(*state_);
  EXPECT_EQ(state::cmd_get_meeting_suggestion(*state_), std::nullopt);
}

// The handle is default-constructed and never started, so the answer depends on one being held and
// not on what it contains.
TEST_F(StateQueries, MeetingActiveWhileAHandleIsHeld) {
  EXPECT_FALSE(state::cmd_meeting_active(*state_));
  *state_->active_meeting.lock() = std::make_shared<state::MeetingHandle>();
  EXPECT_TRUE(state::cmd_meeting_active(*state_));
  // The arrow goes through the lock's guard to the stored pointer, so this drops the handle. The
  // guard is a temporary and lets go at the end of the statement.
  state_->active_meeting.lock()->reset();
  EXPECT_FALSE(state::cmd_meeting_active(*state_));
}

TEST_F(StateQueries, CanRetryOnlyWhileTheAudioIsKept) {
  // Eleven inserts into a cache that keeps ten: id 1 is pushed out and ids 2 to 11 stay. If the
  // bound changes, these numbers must change too.
  for (std::uint64_t id = 1; id <= 11; ++id)
    state::bounded_cache_insert(*state_, id, state::RetryAudio{});
  EXPECT_FALSE(cmd_can_retry(*state_, 1)) << "the oldest of eleven was dropped";
  for (std::uint64_t id = 2; id <= 11; ++id) EXPECT_TRUE(cmd_can_retry(*state_, id)) << id;
  // This id was never inserted, and it gets the same answer as one that was dropped.
  EXPECT_FALSE(cmd_can_retry(*state_, 12));
  state_->retry_audio.lock()->erase(5);  // taken by a retry
  EXPECT_FALSE(cmd_can_retry(*state_, 5));
}

TEST(CancelRecording, SendsCancelOnlyWhenTheOrchestratorIsRegistered) {
  TestApp t;
  // Cancelling has to be harmless before the orchestrator exists; the test passes here if the call
  // returns.
  cmd_cancel_recording(t.app);  // nothing registered: nothing happens

  auto handle = std::make_shared<orchestrator::OrchestratorHandle>();
  handle->sender = make_channel<orchestrator::DictationEvent>();
  handle->hotkey_ids = std::make_shared<hotkey::HotkeyIds>(1u, 2u);
  ASSERT_TRUE(t.app.manage(handle));
  cmd_cancel_recording(t.app);

  EXPECT_EQ(handle->sender->try_recv(), orchestrator::DictationEvent::CancelClicked);
  // The first receive took the one event, so an empty channel shows that the second call sent
  // exactly one and the call before registration left nothing behind.
  EXPECT_EQ(handle->sender->try_recv(), std::nullopt);

  handle->sender->close();
  // There is no result to compare: the call has to return normally although nothing can be sent
  // any more.
  cmd_cancel_recording(t.app);  // a closed channel is not an error either
}

}  // namespace
}  // namespace quorbel::commands
