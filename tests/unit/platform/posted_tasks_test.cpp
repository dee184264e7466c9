// The main thread's queue that the desktop layers share, driven by hand: the test is the
// loop, `wake` records each turn asked for, and dispatch() runs the turns asked for, as the
// loop (or a modal loop inside a task) does.
#include "platform/posted_tasks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/page_load.h"

namespace quorbel::platform {
namespace {

struct Loop {
  explicit Loop(TasksBehindModal behind_modal) : tasks([this] { return wake(); }, behind_modal) {}

  bool wake() {
    ++wakes;
    if (wake_works) ++pending;
    return wake_works;
  }

  // Runs the turns asked for until none is pending; every turn here ends no loop.
  void dispatch() {
    while (pending > 0) {
      --pending;
      EXPECT_FALSE(tasks.turn({}));
    }
  }

  int wakes = 0;
  int pending = 0;
  bool wake_works = true;
  std::vector<std::string> ran;
  PostedTasks tasks;
};

std::function<void()> record(Loop& loop, std::string name) {
  return [&loop, name] { loop.ran.push_back(name); };
}

TEST(PostedTasksTest, ATurnRunsABoundedShareInOrderAndAsksForTheRest) {
  for (const auto mode : {TasksBehindModal::Wait, TasksBehindModal::Run}) {
    SCOPED_TRACE(mode == TasksBehindModal::Wait ? "Wait" : "Run");
    Loop loop(mode);
    const std::size_t total = PostedTasks::kTasksPerTurn + 3;
    for (std::size_t i = 0; i < total; ++i)
      ASSERT_TRUE(loop.tasks.post(record(loop, std::to_string(i))));
    EXPECT_EQ(loop.wakes, 1) << "one turn is asked for while one is on its way";

    --loop.pending;
    EXPECT_FALSE(loop.tasks.turn({}));
    ASSERT_EQ(loop.ran.size(), PostedTasks::kTasksPerTurn);
    EXPECT_GE(loop.pending, 1) << "the rest is left for a turn of its own";
    loop.dispatch();
    ASSERT_EQ(loop.ran.size(), total);
    for (std::size_t i = 0; i < total; ++i) EXPECT_EQ(loop.ran[i], std::to_string(i));

    // All has run: the next post asks for a turn again.
    ASSERT_TRUE(loop.tasks.post(record(loop, "later")));
    EXPECT_EQ(loop.pending, 1);
    loop.dispatch();
    EXPECT_EQ(loop.ran.back(), "later");
  }
}

TEST(PostedTasksTest, AWakeThatFailedIsAskedForAgainByTheNextPost) {
  Loop loop(TasksBehindModal::Run);
  loop.wake_works = false;
  ASSERT_TRUE(loop.tasks.post(record(loop, "a")));
  loop.wake_works = true;
  ASSERT_TRUE(loop.tasks.post(record(loop, "b")));
  EXPECT_EQ(loop.pending, 1);
  loop.dispatch();
  EXPECT_EQ(loop.ran, (std::vector<std::string>{"a", "b"}));
}

// A task that runs a loop of its own (a dialog) while tasks wait behind it.
TEST(PostedTasksTest, AModalLoopInsideATaskRunsTheTasksBehindItOnlyWhereTheToolkitDoes) {
  struct Case {
    TasksBehindModal mode;
    std::vector<std::string> order;
    int wakes;
  };
  const Case cases[] = {
      {TasksBehindModal::Run,
       {"modal begins", "behind 1", "behind 2", "posted by the modal", "modal ends"},
       3},
      // One wake-up serves the turn, even for what is posted meanwhile: the dialog's loop
      // finds no turn to run.
      {TasksBehindModal::Wait,
       {"modal begins", "modal ends", "behind 1", "behind 2", "posted by the modal"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode == TasksBehindModal::Wait ? "Wait" : "Run");
    Loop loop(c.mode);
    ASSERT_TRUE(loop.tasks.post([&loop] {
      loop.ran.push_back("modal begins");
      ASSERT_TRUE(loop.tasks.post(record(loop, "posted by the modal")));
      loop.dispatch();
      loop.ran.push_back("modal ends");
    }));
    ASSERT_TRUE(loop.tasks.post(record(loop, "behind 1")));
    ASSERT_TRUE(loop.tasks.post(record(loop, "behind 2")));
    loop.dispatch();
    EXPECT_EQ(loop.ran, c.order);
    EXPECT_EQ(loop.wakes, c.wakes);
  }
}

TEST(PostedTasksTest, AnExitRequestEndsTheQueueUnlessPrevented) {
  for (const auto mode : {TasksBehindModal::Wait, TasksBehindModal::Run}) {
    SCOPED_TRACE(mode == TasksBehindModal::Wait ? "Wait" : "Run");
    Loop loop(mode);
    std::vector<int> asked;
    bool prevent = true;
    const RunEventHandler on_event = [&](RunEvent& e) {
      EXPECT_EQ(e.kind, RunEvent::Kind::ExitRequested);
      asked.push_back(e.code);
      e.prevent_exit = prevent;
    };
    auto dropped = std::make_shared<int>(0);
    loop.tasks.request_exit(3);
    ASSERT_TRUE(loop.tasks.post(record(loop, "after the prevented exit")));
    EXPECT_FALSE(loop.tasks.turn(on_event));
    EXPECT_EQ(loop.ran, (std::vector<std::string>{"after the prevented exit"}));

    prevent = false;
    loop.tasks.request_exit(5);
    ASSERT_TRUE(loop.tasks.post([&loop, dropped] { loop.ran.push_back("dropped"); }));
    EXPECT_EQ(loop.tasks.turn(on_event), 5);
    EXPECT_EQ(asked, (std::vector<int>{3, 5}));
    EXPECT_EQ(dropped.use_count(), 1) << "the task behind the exit is let go";
    EXPECT_EQ(loop.ran.size(), 1u);

    const Status late = loop.tasks.post(record(loop, "late"));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text, "event loop closed");
    loop.tasks.request_exit(7);
    EXPECT_FALSE(loop.tasks.turn(on_event));
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(loop.ran.size(), 1u);
  }
}

TEST(PageLoadTest, CallbacksRunWhenThePageHasLoadedAndNeverInsideTheirCaller) {
  Loop loop(TasksBehindModal::Wait);
  PageLoad page;
  page.when_loaded(record(loop, "first"), loop.tasks);
  page.when_loaded(record(loop, "second"), loop.tasks);
  EXPECT_FALSE(loop.tasks.turn({}));
  EXPECT_TRUE(loop.ran.empty()) << "nothing runs before the page has loaded";

  page.loaded();
  EXPECT_EQ(loop.ran, (std::vector<std::string>{"first", "second"}));
  page.loaded();
  EXPECT_EQ(loop.ran.size(), 2u) << "a callback runs once";

  page.when_loaded(record(loop, "after"), loop.tasks);
  EXPECT_EQ(loop.ran.size(), 2u) << "a loaded page's callback waits for the queue";
  EXPECT_FALSE(loop.tasks.turn({}));
  EXPECT_EQ(loop.ran.back(), "after");

  // The page's web process ended: it has to load again first.
  page.unloaded();
  page.when_loaded(record(loop, "reloaded"), loop.tasks);
  EXPECT_FALSE(loop.tasks.turn({}));
  EXPECT_EQ(loop.ran.back(), "after");
  page.loaded();
  EXPECT_EQ(loop.ran.back(), "reloaded");

  // Without a page there is nothing to wait for.
  PageLoad none(true);
  none.when_loaded(record(loop, "no page"), loop.tasks);
  EXPECT_FALSE(loop.tasks.turn({}));
  EXPECT_EQ(loop.ran.back(), "no page");
}

}  // namespace
}  // namespace quorbel::platform
