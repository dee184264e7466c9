// Runs the program itself on the in-process fakes (program_on_fakes), as a child process
// with its own folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace quorbel::test {
namespace {

namespace fs = std::filesystem;

TEST_F(Program, StartsLogsAndExitsZeroAfterQuit) {
  Child child({"--exit-when-running"}, env());
  Outcome o = child.finish();
  ASSERT_EQ(o.status, 0) << o.err;

  // Read only after finish, when the program has ended and writes no more to the log.
  const std::string file = read_file(log_file());
  ASSERT_FALSE(file.empty());
  const std::string line = first_line(file);
  // "2026-12-16T09:10:10.123456Z  INFO merlisk: Merlisk starting version="0.1.93""
  ASSERT_GT(line.size(), 28u);
  // The date fills 0 to 9, the 'T' is at 10, the time with microseconds runs from 11 to 25 and the
  // 'Z' is at 26, so the level and message start at 27.
  EXPECT_EQ(line[4], '-');
  EXPECT_EQ(line[10], 'T');
  EXPECT_EQ(line[26], 'Z');
  EXPECT_EQ(line.substr(27), "  INFO merlisk: Merlisk starting version=\"0.1.93\"");
  // The console shows the same first line as the log; cutting at the platform's line end keeps a
  // "\r" out of the comparison.
  EXPECT_EQ(o.out.substr(0, o.out.find(kConsoleLineEnd)), line);
  // The escape character starts terminal colour codes, which neither the log nor the piped output
  // may hold.
  EXPECT_EQ(file.find('\x1b'), std::string::npos);
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
  EXPECT_NE(file.find("WEBVIEW2_USER_DATA_FOLDER = " +
                      (local() / "com.merlisk.app" / "EBWebView-0.1.93").string()),
            std::string::npos);
}

TEST_F(Program, SweepsOldProfilesAtStart) {
  const auto folder = local() / "com.merlisk.app";
  const std::vector<std::string> stale = {"EBWebView", "EBWebView-0.1.92"};
  // The running version's own profile stays, and so does a name that shares the prefix but has no
  // hyphen after it.
  std::vector<std::string> kept = {"EBWebView-0.1.93", "EBWebViewX"};
  // A name only in another case is another folder where the file system tells them apart.
  if (tells_case_apart(local())) kept.push_back("ebwebview");
  for (const auto& names : {stale, kept}) {
    for (const std::string& d : names) fs::create_directories(folder / d);
  }
  // A plain file with a matching name is no profile folder; it joins the kept names only after the
  // loop that creates folders.
  std::ofstream(folder / "EBWebView-old") << "file";
  Child child({"--exit-when-running"}, env());
  ASSERT_EQ(child.finish().status, 0);
  for (const std::string& d : stale) EXPECT_FALSE(fs::exists(folder / d)) << d;
  kept.push_back("EBWebView-old");
  for (const std::string& d : kept) EXPECT_TRUE(fs::exists(folder / d)) << d;
}

TEST_F(Program, FilterFromTheEnvironment) {
  struct Case {
    const char* filter;
    bool starting_line_written;
  };
  // The starting line is at INFO, so "warn" drops it; a filter that cannot be parsed still lets it
  // through.
  const Case cases[] = {{"merlisk=warn", false}, {"merlisk=info", true}, {"not a filter!", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    fs::remove_all(roaming());
    Child child({"--exit-when-running"}, env({std::string("MERLISK_LOG=") + c.filter}));
    Outcome o = child.finish();
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.out.find("Merlisk starting") != std::string::npos, c.starting_line_written);
  }
}

}  // namespace
}  // namespace quorbel::test
