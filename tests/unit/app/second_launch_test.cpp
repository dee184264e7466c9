// A second launch of the program while a copy runs: the running copy brings its main
// window forward and the new process ends without setting anything up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/setup.h"
#include "framework/app.h"
#include "framework/app_context.h"
#include "program_on_fakes/shell_fixture.h"
#include "windows/windows.h"

namespace quorbel::shell_testing {
namespace {

AppContext context() { return AppContext{program_package_info(), {"history", "indicator"}}; }

class SecondLaunch : public ShellTest {};

TEST_F(SecondLaunch, BringsTheRunningCopysMainWindowForwardAndEnds) {
  struct Case {
    const char* name;
    bool first_run;  // the running copy opened its main window at set-up
    int builds;      // main windows built in the running copy at the end
    std::vector<std::string> focus_calls;
  };
  const Case cases[] = {
      {"main window open", true, 1, {"history"}},
      {"only the tray", false, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir());
    if (!c.first_run) fs::create_directories(marker());

    auto slot = platform::FakeSingleInstance::make_slot();
    Copy running(slot);
    auto first =
        app::program_builder(running.app).build(context(), platform::Launch{{"quorbel"}, "/home"});
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first->primary());
    ASSERT_TRUE(app::setup_app(running.app).ok());
    running.pump();
    ASSERT_EQ(running.fake.desktop.window_exists("history"), c.first_run);

    Copy second(slot);
    const platform::Launch launch{{"quorbel", "--flag"}, "/tmp"};
    auto other = app::program_builder(second.app).build(context(), launch);
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(other->primary());
    // The second process ends at once: no set-up, no tray, no window, no autostart.
    EXPECT_EQ(other->run([](const AppHandle&, platform::RunEvent& e) { program_run_event(e); }), 0);
    EXPECT_EQ(second.fake.single_instance.handed_over(), std::vector<platform::Launch>{launch});
    EXPECT_FALSE(second.fake.desktop.has_tray());
    EXPECT_TRUE(second.fake.desktop.built_windows().empty());
    EXPECT_EQ(second.fake.autostart.enable_calls(), 0);

    running.pump();
    EXPECT_EQ(running.fake.desktop.shown_windows(), std::vector<std::string>{"history"});
    int builds = 0;
    for (const auto& w : running.fake.desktop.built_windows()) builds += w.label == "history";
    EXPECT_EQ(builds, c.builds);
    EXPECT_EQ(running.fake.desktop.focus_calls(), c.focus_calls);
  }
}

}  // namespace
}  // namespace quorbel::shell_testing
