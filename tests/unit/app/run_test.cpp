/*
 * Exit requests are checked twice: on_run_event alone against a table of events, then inside a
 * running loop on the fake desktop. The quit flag is an argument of on_run_event, so each test
 * supplies its own. The last test waits for the started context production and compares its result
 * with generated_context(), which the loop test also builds its app from.
 */
#include "app/run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "app/context.h"
#include "fake_platform/fake_platform.h"
#include "framework/app.h"
#include "test_env/scoped_env.h"

namespace quorbel::app {
namespace {

using platform::RunEvent;

TEST(OnRunEvent, RefusesExitRequestsUntilQuitWasChosen) {
  struct Case {
    RunEvent::Kind kind;
    int code;
    bool quit;
    bool prevented;
  };
  const Case cases[] = {
      {RunEvent::Kind::ExitRequested, 0, false, true},
      {RunEvent::Kind::ExitRequested, 3, false, true},  // the code is not looked at
      {RunEvent::Kind::ExitRequested, 0, true, false},
      {RunEvent::Kind::ExitRequested, 7, true, false},
      {RunEvent::Kind::Ready, 0, false, false},
      {RunEvent::Kind::Exit, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " code " + std::to_string(c.code) +
                 (c.quit ? " quit" : ""));
    // prevent_exit starts false, so a true afterwards was set by on_run_event; for Ready and Exit
    // it must stay false even though quit is false.
    RunEvent e{c.kind, c.code, false};
    on_run_event(c.quit, e);
    EXPECT_EQ(e.prevent_exit, c.prevented);
  }
}

TEST(OnRunEvent, TheLoopGoesOnUntilQuitAndThenEndsWithZero) {
  platform::FakePlatform fake;
  TaskPool pool;
  AppHandle handle(fake.platform(), pool, program_package_info());
  auto app = AppBuilder(handle).build(generated_context(), {});
  ASSERT_TRUE(app);

  bool quit = false;  // stands in for the process-wide flag, which can never be reset
  bool ran_after_refusal = false;
  ASSERT_TRUE(fake.desktop.build_window({"history", "/history.html", "Quorbel", 1240, 760}));
  // Each step is queued behind the exit requests of the step before it.
  ASSERT_TRUE(fake.desktop.user_closes_window("history"));  // the last window: refused
  // Nesting the posts keeps quit false while the page's request is judged. Posted side by side,
  // the Quit step could run before that request is handled and turn its refusal into an accepted
  // exit.
  ASSERT_TRUE(handle.post([&] {
    handle.request_exit(0);  // a page asking to exit: refused
    ASSERT_TRUE(handle.post([&] {
      ran_after_refusal = true;
      ASSERT_TRUE(handle.post([&] {  // the tray's Quit
        quit = true;
        handle.request_exit(0);
      }));
    }));
  }));
  int code = app->run([&](const AppHandle&, RunEvent& e) { on_run_event(quit, e); });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(ran_after_refusal);
  // Code and refusal, in order: the closed window, the page's request, then the one made after
  // quit became true.
  EXPECT_EQ(fake.desktop.exit_requests(),
            (std::vector<platform::FakeDesktop::ExitRecord>{{0, true}, {0, true}, {0, false}}));
}

TEST(Context, IdentityAndWindowLabels) {
  auto ctx = ContextProduction::start().wait();
  ASSERT_TRUE(ctx);
  EXPECT_EQ(*ctx, generated_context());
  EXPECT_EQ(ctx->package.identifier, "com.merlisk.app");
  EXPECT_EQ(ctx->package.version, "0.1.93");
  EXPECT_EQ(ctx->package.product_name, "Quorbel");
  EXPECT_EQ(ctx->window_labels, (std::vector<std::string>{"history", "indicator"}));
}

}  // namespace
}  // namespace quorbel::app
