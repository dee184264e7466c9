// Starting dictation at set-up: the hotkeys come from settings.json, and a desktop without
// a hotkey service is an error rather than the end of the program.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/dictation_deps.h"
#include "hotkey/hotkey.h"
#include "orchestrator/orchestrator_loop.h"
#include "program_on_fakes/shell_fixture.h"
#include "records/settings.h"
#include "support/channel.h"
#include "test_env/deadline.h"

namespace quorbel::shell_testing {
namespace {

class OrchestratorStart : public ShellTest {};

TEST_F(OrchestratorStart, RegistersTheHotkeysOfTheSettingsFile) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;  // settings.json, or nothing
    hotkey::Hotkey push_to_talk;
    hotkey::Hotkey toggle;
  };
  auto with_hotkeys = [](std::string push_to_talk, std::string toggle) {
    return [=](const fs::path& path) {
      Settings settings = default_settings();
      settings.hotkey_push_to_talk = push_to_talk;
      settings.hotkey_toggle = toggle;
      ASSERT_TRUE(save_settings(path, settings).ok());
    };
  };
  const auto f9 = *hotkey::parse_hotkey("F9");
  const auto ctrl_space = *hotkey::parse_hotkey("Ctrl+Space");
  const Case cases[] = {
      {"no settings file", [](const fs::path&) {}, hotkey::kPushToTalkFallback,
       hotkey::kToggleFallback},
      {"own hotkeys", with_hotkeys("F9", "Ctrl+Space"), f9, ctrl_space},
      {"texts that are no hotkeys", with_hotkeys("Hyper+Q", ""), hotkey::kPushToTalkFallback,
       hotkey::kToggleFallback},
      {"unreadable file", [](const fs::path& path) { std::ofstream(path) << "{not json"; },
       hotkey::kPushToTalkFallback, hotkey::kToggleFallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir());
    fs::create_directories(data_dir());
    c.write(data_dir() / "settings.json");

    Copy copy;
    // The orchestrator runs over a desktop without a microphone, and its helper threads are
    // only noted, so nothing it starts outlives the fakes.
    copy.fake.audio_input.set_input_devices({});
    copy.fake.audio_input.set_default_input(std::nullopt);
    auto helpers = make_channel<orchestrator::Helper>();
    orchestrator::OrchestratorServices services;
    services.worker = [](ChannelPtr<orchestrator::DictationEvent>, std::vector<std::int16_t>,
                         std::uint64_t) {};
    services.start_helper = [helpers](orchestrator::Helper h, std::function<void()>) {
      return helpers->send(h);
    };
    auto handle = orchestrator::start_orchestrator(
        commands::orchestrator_deps(copy.app, data_dir() / "settings.json"),
        commands::hotkey_deps(copy.app), services);
    ASSERT_TRUE(handle.ok()) << handle.error_text();
    EXPECT_EQ(handle->hotkey_ids->push_to_talk(), c.push_to_talk.id());
    EXPECT_EQ(handle->hotkey_ids->toggle(), c.toggle.id());
    using Registered = std::map<std::uint32_t, platform::HotkeyCombo>;
    EXPECT_EQ(copy.fake.created_hotkeys()->registered(),
              (Registered{{c.push_to_talk.id(), c.push_to_talk.combo()},
                          {c.toggle.id(), c.toggle.combo()}}));

    // The forwarder and the orchestrator run: a press starts a recording, whose last
    // action arms the grace timer.
    ASSERT_TRUE(copy.fake.created_hotkeys()->press(c.push_to_talk.combo()));
    EXPECT_EQ(helpers->recv_for(test::deadline(std::chrono::seconds(10))),
              orchestrator::Helper::Cue);
    EXPECT_EQ(helpers->recv_for(test::deadline(std::chrono::seconds(10))),
              orchestrator::Helper::GraceTimer);
    handle->sender->close();  // the orchestrator thread ends
  }
}

TEST_F(OrchestratorStart, WithoutAHotkeyServiceFailsAndStartsNothing) {
  Copy copy;
  copy.fake.fail_hotkeys("no hotkey service");
  auto handle = orchestrator::start_orchestrator(
      commands::orchestrator_deps(copy.app, data_dir() / "settings.json"),
      commands::hotkey_deps(copy.app), orchestrator::OrchestratorServices{});
  ASSERT_FALSE(handle.ok());
  EXPECT_EQ(handle.error_text(), "no hotkey service");
  EXPECT_EQ(copy.fake.created_hotkeys(), nullptr);
}

}  // namespace
}  // namespace quorbel::shell_testing
