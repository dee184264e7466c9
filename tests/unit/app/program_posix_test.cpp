// The program's end on the termination signals.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "program_fixture.h"

namespace quorbel::test {
namespace {

TEST_F(Program, TerminationSignalsEndItCleanlyWithTheLogFlushed) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    // Each round starts without a log, so the first line read below is this run's.
    std::filesystem::remove_all(roaming());
    Child child({}, env());
    ASSERT_TRUE(child.wait_for_output("Merlisk starting"));
    ::kill(static_cast<pid_t>(child.id()), sig);
    Outcome o = child.finish();
    // Dying of the signal itself would give -1 here; 0 means the program handled it and exited.
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string file = read_file(log_file());
    EXPECT_NE(file.find("INFO merlisk: termination signal received signal=" + std::to_string(sig)),
              std::string::npos)
        << file;
    // The timestamp takes the first 27 characters, 0 to 26.
    EXPECT_EQ(first_line(file).substr(27), "  INFO merlisk: Merlisk starting version=\"0.1.93\"");
  }
}

}  // namespace
}  // namespace quorbel::test
