// A store whose file could not be read at load, made so by a full descriptor table.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "history_store_fixture.h"
#include "log_capture/log_capture.h"
#include "support/log.h"
#include "test_env/no_free_descriptors.h"

namespace quorbel::history {
namespace {

using namespace store_testing;

// A read that fails (no descriptor free at start-up) says nothing of the file, which may
// hold the whole history: the store starts empty, but no save may replace that file or
// move it aside as damaged.
TEST_F(HistoryStoreTest, FileWhoseReadFailedAtLoadIsNeverWrittenOver) {
  auto earlier = history_load(path_, 500);
  history_add(*earlier, success(1000, 2, 3));
  history_add(*earlier, success(2000, 4, 5));
  const std::string users = read_file(path_);

  std::shared_ptr<HistoryStore> store;
  bool full = false;
  {
    test::NoFreeDescriptors none;
    full = none.full();
    store = history_load(path_, 500);
  }
  ASSERT_TRUE(full) << "the descriptor table did not fill";
  EXPECT_TRUE(history_list(*store).empty());

  test::LogCapture capture;
  EXPECT_EQ(history_add(*store, success(3000, 1, 1)).id, 1u);
  EXPECT_EQ(history_list(*store).size(), 1u);  // kept in memory
  history_add(*store, success(4000, 1, 1));
  EXPECT_EQ(read_file(path_), users);
  EXPECT_EQ(files_in_dir(), std::vector<fs::path>{"history.json"});
  int refusals = 0;
  for (const auto& ev : capture.events()) {
    if (ev.level == log::Level::Error && ev.message == "failed to persist history") {
      ++refusals;
      ASSERT_FALSE(ev.fields.empty());
      EXPECT_EQ(
          ev.fields[0].second,
          R"x("could not be read, so it is not replaced: Too many open files (os error 24)")x");
    }
  }
  EXPECT_EQ(refusals, 2);
}

}  // namespace
}  // namespace quorbel::history
