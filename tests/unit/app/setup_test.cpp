// The set-up step on the fake desktop: first and later starts, the state it registers,
// the tray it builds, and what a failure of each step does.
#include "app/setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "auth/auth_state.h"
#include "auth/backend_client.h"
#include "hotkey/hotkey.h"
#include "log_capture/log_capture.h"
#include "orchestrator/orchestrator_handle.h"
#include "program_on_fakes/shell_fixture.h"
#include "setup_checks.h"
#include "state/app_state.h"
#include "web/window_icon.h"

namespace quorbel::shell_testing {
namespace {

using platform::TrayItem;
using platform::WindowOptions;

WindowOptions main_window_options() {
  WindowOptions window;
  window.label = "history";
  window.page = "/history.html";
  window.title = "Quorbel";
  window.width = 1240;
  window.height = 760;
  return window;  // every other setting is the desktop's default
}

const std::vector<TrayItem> kTrayItems = {
    {"history", "History", true},
    {"settings", "Settings", true},
    {"quit", "Quit", true},
};

class SetupStep : public ShellTest {};

TEST_F(SetupStep, FirstStartCreatesTheFolderEnablesAutostartWritesTheMarkerAndOpensTheMainWindow) {
  ASSERT_FALSE(fs::exists(data_dir()));
  Copy copy;
  ASSERT_TRUE(app::setup_app(copy.app).ok());

  EXPECT_TRUE(fs::is_directory(data_dir()));
  EXPECT_EQ(copy.fake.autostart.enable_calls(), 1);
  EXPECT_TRUE(copy.fake.autostart.enabled());
  EXPECT_EQ(read_bytes(marker()), "1");
  EXPECT_EQ(copy.fake.desktop.tray_items(), kTrayItems);
  const auto& icon = web::default_window_icon();
  EXPECT_EQ(copy.fake.desktop.tray_icon(), std::vector<std::uint8_t>(icon.begin(), icon.end()));
  EXPECT_EQ(copy.fake.desktop.tray_icon_size(),
            std::pair(web::kWindowIconSize, web::kWindowIconSize));

  // The window is a main-thread task: it opens once the loop runs, after the tray exists.
  EXPECT_TRUE(shown_builds(copy.fake.desktop).empty());
  copy.pump();
  EXPECT_EQ(shown_builds(copy.fake.desktop), std::vector<WindowOptions>{main_window_options()});
  // The indicator waits hidden from the start, for the first recording.
  EXPECT_EQ(labels_of(copy.fake.desktop.built_windows()),
            (std::vector<std::string>{"history", "indicator"}));
  EXPECT_FALSE(copy.fake.desktop.window_visible("indicator"));

  auto state = copy.app.try_state<state::AppState>();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->settings_path, data_dir() / "settings.json");

  // The handle carries the ids of the hotkeys that were registered from the settings.
  auto orchestrator = copy.app.try_state<orchestrator::OrchestratorHandle>();
  ASSERT_NE(orchestrator, nullptr);
  ASSERT_NE(orchestrator->sender, nullptr);
  ASSERT_NE(orchestrator->hotkey_ids, nullptr);
  EXPECT_EQ(orchestrator->hotkey_ids->push_to_talk(), hotkey::kPushToTalkFallback.id());
  EXPECT_EQ(orchestrator->hotkey_ids->toggle(), hotkey::kToggleFallback.id());
  auto hotkeys = copy.fake.created_hotkeys();
  ASSERT_NE(hotkeys, nullptr);
  EXPECT_EQ(hotkeys->registered().size(), 2u);
}

// One session serves the run: the account commands find the AuthState that the backend
// client takes its tokens from, over the service the options or the environment name, and
// a session the service ends reaches the pages.
TEST_F(SetupStep, BuildsTheOneSessionOfTheRunForTheBackendAndTheAccountCommands) {
  struct Case {
    const char* name;
    std::optional<std::string> given;  // the options' service; none: the environment's
    std::string want;
  };
  const Case cases[] = {
      {"the environment's", std::nullopt, "http://127.0.0.1:4000"},
      {"the options'", "http://127.0.0.1:4001", "http://127.0.0.1:4001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv url(std::string(auth::kAuthUrlVariable).c_str(), "http://127.0.0.1:4000");
    app::SetupOptions options;
    if (c.given) {
      options.auth.emplace();
      options.auth->auth_base_url = *c.given;
    }
    Copy copy;
    ASSERT_TRUE(app::setup_app(copy.app, options).ok());

    auto account = copy.app.try_state<auth::AuthState>();
    auto backend = copy.app.try_state<auth::BackendClient>();
    ASSERT_NE(account, nullptr);
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(&backend->tokens(), account.get());
    EXPECT_EQ(account->config().auth_base_url, c.want);
    EXPECT_EQ(&account->credentials(), &copy.fake.credentials);
    ASSERT_TRUE(account->config().session_ended);
    account->config().session_ended();
    EXPECT_EQ(copy.fake.desktop.broadcasts(),
              (std::vector<platform::FakeDesktop::Broadcast>{{"auth-changed", "null"}}));
  }
}

TEST_F(SetupStep, LaterStartsSkipEveryFirstRunStep) {
  struct Case {
    const char* name;
    std::function<void(const ShellTest&)> prepare;
  };
  const std::vector<Case> cases = {
      {"marker file with other content",
       [](const ShellTest& t) {
         fs::create_directories(t.data_dir());
         std::ofstream(t.marker()) << "kept as it is";
       }},
      // Its metadata can be read, so this is not a first run either.
      {"marker is a directory", [](const ShellTest& t) { fs::create_directories(t.marker()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir());
    c.prepare(*this);
    const std::string before = fs::is_regular_file(marker()) ? read_bytes(marker()) : "";

    Copy copy;
    ASSERT_TRUE(app::setup_app(copy.app).ok());
    copy.pump();

    EXPECT_EQ(copy.fake.autostart.enable_calls(), 0);
    EXPECT_TRUE(shown_builds(copy.fake.desktop).empty());
    EXPECT_EQ(copy.fake.desktop.tray_items(), kTrayItems);
    if (fs::is_regular_file(marker())) {
      EXPECT_EQ(read_bytes(marker()), before);
    }
    EXPECT_NE(copy.app.try_state<orchestrator::OrchestratorHandle>(), nullptr);
  }
}

TEST_F(SetupStep, SecondStartLeavesAutostartAsTheUserSetIt) {
  {
    Copy first;
    ASSERT_TRUE(app::setup_app(first.app).ok());
    first.pump();
    ASSERT_EQ(first.fake.autostart.enable_calls(), 1);
  }
  // The user switched start at log-on off; the next start must not switch it back on.
  Copy second;
  second.fake.autostart.set_enabled(false);
  ASSERT_TRUE(app::setup_app(second.app).ok());
  second.pump();
  EXPECT_EQ(second.fake.autostart.enable_calls(), 0);
  EXPECT_FALSE(second.fake.autostart.enabled());
  EXPECT_TRUE(shown_builds(second.fake.desktop).empty());
  EXPECT_TRUE(second.fake.desktop.has_tray());
}

TEST_F(SetupStep, RefusedAutostartIsLoggedAndTheMarkerStillWritten) {
  {
    test::LogCapture logs;
    Copy copy;
    copy.fake.autostart.fail_enable("access denied");
    ASSERT_TRUE(app::setup_app(copy.app).ok());
    copy.pump();

    EXPECT_TRUE(
        logs.contains("WARN merlisk: failed to enable autostart by default e=\"access denied\""));
    EXPECT_EQ(read_bytes(marker()), "1");
    EXPECT_EQ(labels_of(shown_builds(copy.fake.desktop)), std::vector<std::string>{"history"});
  }
  // The marker keeps the refusal from being retried on every start.
  Copy next;
  next.fake.autostart.fail_enable("access denied");
  ASSERT_TRUE(app::setup_app(next.app).ok());
  EXPECT_EQ(next.fake.autostart.enable_calls(), 0);
}

TEST_F(SetupStep, MainWindowThatCannotBeBuiltIsLoggedAndTheProgramGoesOn) {
  test::LogCapture logs;
  Copy copy;
  copy.fake.desktop.fail_window_builds("web view runtime missing");
  ASSERT_TRUE(app::setup_app(copy.app).ok());
  copy.pump();

  EXPECT_TRUE(logs.contains(
      "ERROR merlisk::ipc: failed to open window: history e=\"web view runtime missing\""));
  EXPECT_FALSE(copy.fake.desktop.loop_ended());
  EXPECT_TRUE(copy.fake.desktop.open_windows().empty());  // the hidden indicator failed as well

  // The next request tries again.
  copy.fake.desktop.fail_window_builds(std::nullopt);
  ASSERT_TRUE(copy.fake.desktop.choose_tray_item("history").ok());
  copy.pump();
  EXPECT_EQ(copy.fake.desktop.open_windows(), std::vector<std::string>{"history"});
}

TEST_F(SetupStep, FailsWhenTheProgramCannotWork) {
  struct Case {
    const char* name;
    std::function<void(ShellTest&, Copy&)> prepare;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"data folder cannot be created",
       [](ShellTest& t, Copy&) {
         // A file where the roaming folder should be.
         std::ofstream(t.root() / "roaming") << "not a folder";
       },
       ""},
      {"no hotkey service",
       [](ShellTest&, Copy& c) { c.fake.fail_hotkeys("no global hotkeys on this desktop"); },
       "no global hotkeys on this desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root() / "roaming");
    Copy copy;
    c.prepare(*this, copy);
    Status st = app::setup_app(copy.app);
    ASSERT_FALSE(st.ok());
    if (!c.error.empty()) {
      EXPECT_EQ(st.error_text(), c.error);
    }
    EXPECT_EQ(copy.app.try_state<orchestrator::OrchestratorHandle>(), nullptr);
    EXPECT_FALSE(copy.fake.desktop.has_tray());
    copy.pump();
    EXPECT_TRUE(shown_builds(copy.fake.desktop).empty());
  }
}

}  // namespace
}  // namespace quorbel::shell_testing
