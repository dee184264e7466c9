/*
 * Checks both ends of a dictation asked for on the command line. remote_dictation_of turns the
 * arguments into an optional HotkeyPress or an error, and on_second_launch, in the copy already
 * running, turns such arguments into a DictationEvent on the orchestrator's channel. The first
 * test walks a table of argument lists; the second reads the channel back itself, with no
 * orchestrator running.
 */
#include "app/remote_dictation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_platform/fake_platform.h"
#include "framework/package_info.h"
#include "orchestrator/orchestrator_handle.h"
#include "support/task_pool.h"

namespace quorbel::app {
namespace {

using hotkey::HotkeyPress;

TEST(RemoteDictation, ReadsTheActionAfterTheFlagAndRefusesAnyOther) {
  const std::string bad = "--dictate takes one of toggle, press, release";
  struct Case {
    std::vector<std::string> argv;
    std::optional<HotkeyPress> action;
    std::string error;  // empty: no error
  };
  // No flag is a success without an action, the flag with a known word gives its action, and the
  // flag with anything else or nothing is an error. Words match exactly, case included, and only
  // the one right after the flag counts: "extra" is ignored.
  const Case cases[] = {
      {{"quorbel"}, std::nullopt, ""},
      {{"quorbel", "--exit-when-running"}, std::nullopt, ""},
      {{"quorbel", "--dictate", "press"}, HotkeyPress::PushToTalkDown, ""},
      {{"quorbel", "--dictate", "release"}, HotkeyPress::PushToTalkUp, ""},
      {{"quorbel", "--dictate", "toggle"}, HotkeyPress::ToggleDown, ""},
      {{"quorbel", "--verbose", "--dictate", "toggle", "extra"}, HotkeyPress::ToggleDown, ""},
      {{"quorbel", "--dictate"}, std::nullopt, bad},
      {{"quorbel", "--dictate", "Toggle"}, std::nullopt, bad},
      {{"quorbel", "--dictate", ""}, std::nullopt, bad},
      {{"quorbel", "--dictate", "press;reboot"}, std::nullopt, bad},
      {{"quorbel", "--dictate=toggle"}, std::nullopt, ""},  // not the flag: a plain launch
      {{"--dictate", "toggle"}, std::nullopt, ""},          // the program's own name is not a flag
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.argv) line += a + " ";
    SCOPED_TRACE(line);
    auto got = remote_dictation_of(c.argv);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error_text(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error_text();
    // *got is itself an optional, so a plain launch compares equal to nullopt.
    EXPECT_EQ(*got, c.action);
  }
}

// The running copy sends what the hotkey forwarder would send for the same hotkeys.
TEST(RemoteDictation, TheRunningCopySendsTheHotkeysEventsToTheOrchestrator) {
  platform::FakePlatform fake;
  TaskPool pool;
  AppHandle handle(fake.platform(), pool, program_package_info());
  auto channel = make_channel<orchestrator::DictationEvent>();
  // Managed before the launches, because on_second_launch is given only the app handle and reaches
  // the channel through it.
  ASSERT_TRUE(handle.manage(std::make_shared<orchestrator::OrchestratorHandle>(
      orchestrator::OrchestratorHandle{channel, std::make_shared<hotkey::HotkeyIds>(1, 2)})));

  for (const char* action : {"press", "release", "toggle"}) {
    on_second_launch(handle, platform::Launch{{"quorbel", "--dictate", action}, "/"});
  }
  using orchestrator::DictationEvent;
  // try_recv does not wait, so each event must be queued by the time on_second_launch returns, in
  // the order of the launches.
  EXPECT_EQ(channel->try_recv(), DictationEvent::CtrlWinPress);
  EXPECT_EQ(channel->try_recv(), DictationEvent::CtrlWinRelease);
  EXPECT_EQ(channel->try_recv(), DictationEvent::SpacePressWhileCtrlWinHeld);
  // Three launches gave exactly three events.
  EXPECT_EQ(channel->try_recv(), std::nullopt);
}

}  // namespace
}  // namespace quorbel::app
