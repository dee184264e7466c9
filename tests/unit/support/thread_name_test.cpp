#include "support/thread_name.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "test_env_os.h"

namespace quorbel {
namespace {

// What tools that list a process's threads show: the name, cut to what the system keeps.
TEST(ThreadName, TheSystemShowsTheNameOfTheThread) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"log writer", "log writer"},
      {"a name longer than fifteen", "a name longer t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shown;
    std::thread([&] {
      name_this_thread(c.name);
      shown = test::os::name_of_this_thread();
    }).join();
    EXPECT_EQ(shown, c.shown);
  }
}

}  // namespace
}  // namespace quorbel
