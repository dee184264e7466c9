/*
 * Tests the logger from end to end: which events a filter text lets through, how an event becomes
 * a line, and which outputs that line reaches. The sink tests start a logger with a clock of their
 * own, a pipe as console and a fresh folder for the daily file. They log, stop the guard so that
 * queued lines are written, and only then read the outputs back. The logger is shared by the
 * process, so the fixture replaces it after each test.
 */
#include "support/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_capture/log_capture.h"
#include "support/local_calendar.h"
#include "test_env/test_folder.h"
#include "test_env_os.h"

namespace quorbel::log {
namespace {

namespace fs = std::filesystem;

// 2026-12-16T09:10:10.123456Z
constexpr std::int64_t kT = 1'797'412'210'123'456;

// Binary mode keeps the bytes as they were written. A file that does not exist reads as an empty
// string, so a missing log shows up as a wrong line count or text.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The newline is dropped and a last piece without one still counts: "a\n" gives one line and
// "a\nb" two. A line count therefore does not prove that the last line was ended.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Each test gets its own folder and pipe for the console, and puts the logger back on the
// plain console afterwards.
class LogSinks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_test_folder("log_");
    ASSERT_TRUE(test::os::make_pipe(pipe_));
  }
  void TearDown() override {
    // The logger is replaced before the pipe is closed and the folder removed. Otherwise it could
    // still hold a descriptor number that the system may hand to something else.
    auto g = test::start_log(Options{});
    g.stop();
    test::os::close_fd(pipe_[0]);
    test::os::close_fd(pipe_[1]);
    fs::remove_all(dir_);
  }
  // Takes what the pipe holds now, without waiting for an end of file, as the write end stays
  // open. Reading removes the bytes, so a second call gives only what came since; call it after
  // the guard has stopped.
  std::string console() {
    std::string out;
    char buf[4096];
    for (;;) {
      const std::ptrdiff_t n = test::os::read_available(pipe_[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Filter and sink stay as Options sets them; a test that needs others changes them before the
  // start. The clock returns microseconds since the epoch.
  Options options(std::function<std::int64_t()> now) {
    Options o;
    o.console_fd = pipe_[1];
    o.dir = dir_;
    o.now_us = std::move(now);
    return o;
  }

  fs::path dir_;
  // The read end comes first, then the end the logger writes to; -1 stands for not open.
  int pipe_[2] = {-1, -1};
};

TEST(LogFilter, RulesByTargetPrefixAndLevel) {
  struct Case {
    const char* filter;  // null: the variable is unset
    Level level;
    const char* target;
    bool expected;
  };
  // With "merlisk=warn,merlisk::ipc=trace", the target merlisk::ipc::windows is covered by both
  // directives, and the longer one lets Trace through. A level alone applies to targets no other
  // directive covers, a target alone passes even Trace, and a target that nothing covers is off,
  // errors included. Level names ignore case.
  const Case cases[] = {
      // The default: the program's own targets from debug up, everything else from warn up.
      {nullptr, Level::Debug, "merlisk::ipc", true},
      {nullptr, Level::Debug, "merlisk", true},
      {nullptr, Level::Trace, "merlisk::ipc", false},
      {nullptr, Level::Info, "hyper::client", false},
      {nullptr, Level::Warn, "hyper::client", true},
      {nullptr, Level::Error, "hyper::client", true},
      // The longest directive that covers the target decides.
      {"merlisk=warn,merlisk::ipc=trace", Level::Trace, "merlisk::ipc::windows", true},
      {"merlisk=warn,merlisk::ipc=trace", Level::Info, "merlisk::auth", false},
      {"info", Level::Info, "anything", true},
      {"info", Level::Debug, "anything", false},
      {"merlisk", Level::Trace, "merlisk::audio", true},
      {"merlisk", Level::Error, "other", false},
      {"merlisk=off,warn", Level::Error, "merlisk", false},
      {"MERLISK=Debug", Level::Debug, "MERLISK", true},
      // Unreadable filters fall back to the default as a whole.
      {"merlisk=loud", Level::Debug, "merlisk::ipc", true},
      {"merlisk=loud", Level::Info, "other", false},
      {"=debug", Level::Info, "other", false},
      {"merlisk[span]=debug", Level::Warn, "other", true},
      {"", Level::Debug, "merlisk", true},
      {",", Level::Info, "other", false},
  };
  for (const auto& c : cases) {
    // A std::string must not be built from a null pointer, so the unset case gets a text of its
    // own.
    SCOPED_TRACE(std::string(c.filter ? c.filter : "<unset>") + " " +
                 std::string(level_name(c.level)) + " " + c.target);
    EXPECT_EQ(filter_from_env(c.filter).enabled(c.level, c.target), c.expected);
  }
}

TEST(LogFilter, ReportsWhatDoesNotRead) {
  // filter_from_env hides a bad text behind the default; parse reports it. One unreadable
  // directive rejects the whole text: "merlisk=debug,{x}" fails although its first part reads.
  for (const char* text :
       {"", " , ", "merlisk=", "merlisk=loud", "=info", "a b=info", "merlisk=debug,{x}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Filter::parse(text).has_value());
  }
  // Spaces around a directive are accepted, as in "a::b=info, c=off", but not inside a target, as
  // in "a b=info" above.
  for (const char* text : {"merlisk=debug,warn", "trace", "a::b=info, c=off", "merlisk"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Filter::parse(text).has_value());
  }
}

TEST(LogFormat, LineLayout) {
  struct Case {
    Event event;
    std::int64_t unix_us;
    std::string expected;
  };
  // Levels are right-aligned to five characters, so INFO and WARN follow two spaces and ERROR one.
  // Field values arrive here as finished text, and format_line adds no quotes: "3" prints as n=3.
  const Case cases[] = {
      {{Level::Info, "merlisk", "Merlisk starting", {{"version", "\"0.1.93\""}}},
       kT,
       "2026-12-16T09:10:10.123456Z  INFO merlisk: Merlisk starting version=\"0.1.93\""},
      {{Level::Error,
        "merlisk::ipc",
        "failed to open window: history",
        {{"e", "\"boom\""}, {"n", "3"}}},
       1'797'379'200'000'000,
       "2026-12-16T00:00:00.000000Z ERROR merlisk::ipc: failed to open window: history e=\"boom\" "
       "n=3"},
      {{Level::Warn, "x", "w", {}}, 1'000'001, "1970-01-01T00:00:01.000001Z  WARN x: w"},
      {{Level::Debug, "x", "d", {}}, 0, "1970-01-01T00:00:00.000000Z DEBUG x: d"},
      {{Level::Trace, "x", "t", {}}, 0, "1970-01-01T00:00:00.000000Z TRACE x: t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_line(c.event, c.unix_us), c.expected);
  }
  // kT is in microseconds and utc_date takes milliseconds.
  EXPECT_EQ(calendar::utc_date(kT / 1000), "2026-12-16");
}

TEST(LogFormat, UtcDatesAgreeWithTheSystemCalendar) {
  // Leap days, century rules, the epoch, before it, and far ahead.
  const std::int64_t seconds[] = {0,
                                  -1,
                                  951'782'400,
                                  951'868'800,
                                  4'107'542'400,
                                  1'709'164'800,
                                  1'797'465'599,
                                  1'797'465'600,
                                  -2'208'988'800,
                                  253'402'300'799};
  // The C library's calendar supplies the expected text. Among the values, 951'782'400 is 29
  // February 2000, while 4'107'542'400 is 1 March 2100, a year without a leap day.
  for (std::int64_t s : seconds) {
    SCOPED_TRACE(s);
    std::time_t t = static_cast<std::time_t>(s);
    std::tm tm{};
    ASSERT_TRUE(test::os::utc_reading(t, &tm));
    char want[32];
    std::strftime(want, sizeof want, "%Y-%m-%dT%H:%M:%S", &tm);
    // The 250 microseconds test the fraction on both sides of the epoch: for s = -1 the argument
    // is -999'750, which must still read as 23:59:59.000250 and not slip into the next second.
    EXPECT_EQ(calendar::utc_timestamp_micros(s * 1'000'000 + 250), std::string(want) + ".000250Z");
    EXPECT_EQ(calendar::utc_date(s * 1000), std::string(want).substr(0, 10));
  }
}

TEST(LogFormat, FieldTextsAreQuotedAndEscaped) {
  test::LogCapture cap;
  info("merlisk", "m", {{"s", "a \"b\"\n"}, {"b", true}, {"n", 42}, display("d", "plain text")});
  ASSERT_EQ(cap.lines().size(), 1u);
  // Escaping the newline keeps the event on one line. Strings get quotes, numbers and booleans do
  // not, and display() passes its text on bare. A captured line has neither a timestamp nor level
  // padding.
  EXPECT_EQ(cap.lines()[0], "INFO merlisk: m s=\"a \\\"b\\\"\\n\" b=true n=42 d=plain text");
}

TEST_F(LogSinks, ConsoleAndFileGetTheSameUncolouredLine) {
  auto guard = test::start_log(options([] { return kT; }));
  info("merlisk", "Merlisk starting", {{"version", "0.1.93"}});
  guard.stop();

  const std::string expected =
      "2026-12-16T09:10:10.123456Z  INFO merlisk: Merlisk starting version=\"0.1.93\"\n";
  EXPECT_EQ(console(), expected);
  EXPECT_EQ(read_file(dir_ / "merlisk.log.2026-12-16"), expected);
  EXPECT_EQ(read_file(dir_ / "merlisk.log.2026-12-16").find('\x1b'), std::string::npos);
}

TEST_F(LogSinks, FilteredEventsReachNoSinkButCaptures) {
  Options o = options([] { return kT; });
  o.filter = Filter::program_default();
  auto guard = test::start_log(std::move(o));
  test::LogCapture cap;
  info("hyper::client", "dropped");
  warn("hyper::client", "kept");
  debug("merlisk::ipc", "kept too");
  guard.stop();

  auto lines = split_lines(read_file(dir_ / "merlisk.log.2026-12-16"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" WARN hyper::client: kept"), std::string::npos);
  EXPECT_NE(lines[1].find("DEBUG merlisk::ipc: kept too"), std::string::npos);
  EXPECT_EQ(split_lines(console()), lines);
  // The capture also holds the info event that the filter kept from console and file, so it must
  // get events whatever that filter says.
  EXPECT_EQ(cap.lines().size(), 3u);
}

// A sink has a filter of its own: it gets what that filter passes, whether or not the
// console and the file get it.
TEST_F(LogSinks, ASinkGetsWhatItsOwnFilterPasses) {
  std::mutex mu;
  std::vector<Event> got;  // guarded by mu
  Options o = options([] { return kT; });
  o.filter = *Filter::parse("merlisk=info");
  // The callback refers to mu and got, which must outlive its last call. It may run on another
  // thread, hence the lock.
  o.sink = Sink{*Filter::parse("merlisk::ipc=debug"), [&](const Event& e) {
                  std::lock_guard lock(mu);
                  got.push_back(e);
                }};
  auto guard = start(std::move(o));
  // The four events cover each combination: merlisk=info passes this one and "both", the sink's
  // merlisk::ipc=debug passes "sink only" and "both", and the trace event is below both levels.
  info("merlisk", "console only");
  debug("merlisk::ipc", "sink only", {{"n", 1}});
  info("merlisk::ipc", "both");
  trace("merlisk::ipc", "neither");
  guard.stop();

  auto lines = split_lines(read_file(dir_ / "merlisk.log.2026-12-16"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("INFO merlisk: console only"), std::string::npos);
  EXPECT_NE(lines[1].find("INFO merlisk::ipc: both"), std::string::npos);
  EXPECT_EQ(split_lines(console()), lines);
  std::lock_guard lock(mu);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].level, Level::Debug);
  EXPECT_EQ(got[0].target, "merlisk::ipc");
  EXPECT_EQ(got[0].message, "sink only");
  // The sink gets field values as text: the integer 1 arrives as "1".
  EXPECT_EQ(got[0].fields, (std::vector<std::pair<std::string, std::string>>{{"n", "1"}}));
  EXPECT_EQ(got[1].message, "both");
}

TEST_F(LogSinks, NewFileWhenTheUtcDateChanges) {
  // Atomic, because the logger may call the clock on another thread while the test changes it.
  std::atomic<std::int64_t> now{1'797'465'599'999'999};  // 2026-12-16T23:59:59.999999Z
  auto guard = test::start_log(options([&] { return now.load(); }));
  info("merlisk", "late");
  // The clock moves on right after the first call, perhaps before that line is written. The file
  // must follow the time of the event, so "late" still belongs to the 16th.
  now = 1'797'465'600'000'000;  // the next UTC midnight
  info("merlisk", "early");
  guard.stop();

  auto day1 = split_lines(read_file(dir_ / "merlisk.log.2026-12-16"));
  auto day2 = split_lines(read_file(dir_ / "merlisk.log.2026-12-17"));
  ASSERT_EQ(day1.size(), 1u);
  ASSERT_EQ(day2.size(), 1u);
  EXPECT_NE(day1[0].find("late"), std::string::npos);
  EXPECT_NE(day2[0].find("early"), std::string::npos);
}

// The earlier line is written and its stream closed before the logger opens the same file, so what
// is tested is that opening does not truncate.
TEST_F(LogSinks, ExistingFileIsAppendedTo) {
  { std::ofstream(dir_ / "merlisk.log.2026-12-16", std::ios::binary) << "earlier line\n"; }
  auto guard = test::start_log(options([] { return kT; }));
  info("merlisk", "next");
  guard.stop();
  auto lines = split_lines(read_file(dir_ / "merlisk.log.2026-12-16"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier line");
}

TEST_F(LogSinks, StoppingWritesEveryQueuedLineWhole) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 400;
  Options o = options([] { return kT; });
  // Nobody reads the pipe while the threads log. The 3200 lines of over 260 bytes come to more
  // than 800,000 bytes, which could fill it and block the writer.
  o.console_fd = -1;
  auto guard = test::start_log(std::move(o));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i)
        info("merlisk", "line", {{"t", t}, {"i", i}, {"pad", std::string(200, 'x')}});
    });
  }
  // Joined before the stop, so that all events are logged by then and the file must hold every one
  // of them.
  for (auto& th : threads) th.join();
  guard.stop();

  auto lines = split_lines(read_file(dir_ / "merlisk.log.2026-12-16"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::set<std::pair<int, int>> seen;
  const std::string prefix = "2026-12-16T09:10:10.123456Z  INFO merlisk: line t=";
  for (const auto& l : lines) {
    ASSERT_EQ(l.rfind(prefix, 0), 0u) << l;
    int t = -1, i = -1;
    // The prefix ends in "t=", so the scan of "t=3 i=17" starts at the 3.
    ASSERT_EQ(std::sscanf(l.c_str() + prefix.size(), "%d i=%d", &t, &i), 2) << l;
    // After "pad=" come 200 x's and two quotes, 202 characters, and then the line must end. A line
    // that was cut short or mixed with another fails here.
    ASSERT_EQ(l.size(), l.find("pad=") + 4 + 202) << l;
    seen.emplace(t, i);
  }
  // Together with the count of 3200 this shows that no pair came twice, so a doubled line cannot
  // hide a lost one.
  EXPECT_EQ(seen.size(), lines.size());
}

TEST_F(LogSinks, AfterShutdownOnlyTheConsoleWrites) {
  auto guard = test::start_log(options([] { return kT; }));
  info("merlisk", "before");
  shutdown();
  info("merlisk", "after");
  shutdown();  // a second call changes nothing
  // Stopping the guard after the logger was already shut down must be harmless too: it adds no
  // line to either output.
  guard.stop();

  auto file = split_lines(read_file(dir_ / "merlisk.log.2026-12-16"));
  ASSERT_EQ(file.size(), 1u);
  EXPECT_NE(file[0].find("before"), std::string::npos);
  EXPECT_EQ(split_lines(console()).size(), 2u);
}

TEST_F(LogSinks, UnwritableFolderLeavesTheConsoleWorking) {
  Options o = options([] { return kT; });
  // Neither of these two levels exists. Whatever becomes of the file, the start must succeed and
  // the line must reach the console.
  o.dir = dir_ / "missing" / "deeper";
  auto guard = test::start_log(std::move(o));
  info("merlisk", "still shown");
  guard.stop();
  EXPECT_NE(console().find("still shown"), std::string::npos);
}

}  // namespace
}  // namespace quorbel::log
