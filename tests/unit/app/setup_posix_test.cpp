// The set-up's first-run marker behind a symbolic link (which Windows gives only to
// privileged programs).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/setup.h"
#include "program_on_fakes/shell_fixture.h"
#include "setup_checks.h"

namespace quorbel::shell_testing {
namespace {

class SetupMarker : public ShellTest {};

TEST_F(SetupMarker, MarkerThatCannotBeWrittenLeavesTheNextStartAFirstRunAgain) {
  // A dangling link: its metadata cannot be read and nothing can be written through it.
  fs::create_directories(data_dir());
  fs::create_symlink(root() / "missing" / "marker", marker());
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    Copy copy;
    ASSERT_TRUE(app::setup_app(copy.app).ok());
    copy.pump();
    EXPECT_EQ(copy.fake.autostart.enable_calls(), 1);
    EXPECT_EQ(labels_of(shown_builds(copy.fake.desktop)), std::vector<std::string>{"history"});
    EXPECT_FALSE(fs::exists(marker()));
  }
}

}  // namespace
}  // namespace quorbel::shell_testing
