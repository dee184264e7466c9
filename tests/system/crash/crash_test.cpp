// Kills a writer of each data file at random moments while it saves, and checks what
// every kill leaves: the file reads, holds the last finished save or the one in flight
// (so nothing saved before is lost and nothing is half written), and at most one
// temporary file is left beside it.
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "meeting/meeting_journal.h"
#include "meeting/meeting_store.h"
#include "records/data_file.h"
#include "records/history_records.h"
#include "records/settings.h"
#include "records/wiki_records.h"
#include "test_env/deadline.h"
#include "test_env/scoped_env.h"
#include "test_env/test_folder.h"
#include "wiki/wiki_pages.h"

extern char** environ;

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kTrials = 50;

// What one kill left: the generation the file holds, or why it does not read or agree
// with itself.
using Reader = std::function<Result<std::uint64_t>(const fs::path& dir)>;

struct Kind {
  std::string name;  // the writer's kind
  Reader read;
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

Result<std::uint64_t> read_history(const fs::path& dir) {
  auto file = records::read_data_file<records::Persisted>(dir / "history.json");
  if (file.state != records::DataFileState::Loaded) return error("history.json: " + file.error);
  const records::Persisted& p = file.value;
  const std::uint64_t n = p.total_success_count;
  std::uint64_t day_count = 0;
  for (const auto& [key, day] : p.daily) day_count += day.count;
  const bool agrees = p.next_id == n + 1 && p.total_words == 3 * n &&
                      p.total_duration_ms == 1000 * n && day_count == n &&
                      p.entries.size() == std::min<std::uint64_t>(n, 500) &&
                      (p.entries.empty() || p.entries.front().id == n);
  if (!agrees) return error(fmt::format("history.json disagrees with itself at count {}", n));
  return n;
}

Result<std::uint64_t> read_settings(const fs::path& dir) {
  auto s = load_settings(dir / "settings.json");
  if (!s.ok()) return s.error();
  if (s->vocabulary.empty()) return error("settings.json: never saved");
  if (s->theme != "theme-" + s->vocabulary) return error("settings.json: fields of two saves");
  return std::stoull(s->vocabulary);
}

Result<std::uint64_t> read_meeting(const fs::path& dir) {
  auto m = meeting::meeting_load(dir / "meetings", "crash-meeting");
  if (!m.ok()) return m.error();
  const std::uint64_t n = m->segments.size();
  for (std::uint64_t i = 0; i < n; ++i) {
    if (m->segments[i].text != fmt::format("segment {}", i + 1)) return error("segment lost");
  }
  if (m->duration_ms != n) return error("meeting fields of two saves");
  return n;
}

Result<std::uint64_t> read_wiki_state(const fs::path& dir) {
  auto file = records::read_data_file<records::WikiState>(dir / "wiki" / "state.json");
  if (file.state != records::DataFileState::Loaded) return error("state.json: " + file.error);
  const auto& dates = file.value.processed_dates;
  for (std::size_t i = 0; i < dates.size(); ++i) {
    if (dates[i] != fmt::format("day-{:08}", i + 1)) return error("a processed day was lost");
  }
  return dates.size();
}

Result<std::uint64_t> read_wiki_page(const fs::path& dir) {
  for (const auto& p : wiki::list_wiki_pages(dir / "wiki")) {
    if (p.slug != "crash-page") continue;
    const std::uint64_t n = p.sources.size();
    if (p.title != fmt::format("Generation {}", n) ||
        p.body != fmt::format("Written by generation {}.", n)) {
      return error("page fields of two saves");
    }
    return n;
  }
  return error("crash-page.md does not read");
}

// The writer, started on a pipe for its acknowledgements.
class Writer {
 public:
  Writer(const std::string& kind, const fs::path& dir)
      : Writer(QUORBEL_CRASH_WRITER, {kind, dir.string()}) {}

  Writer(const char* program, std::vector<std::string> args) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Writer() {
    if (pid_ > 0) kill();
    ::close(out_);
  }

  // Waits for the first finished save; false when none comes.
  bool wait_first_save() {
    return wait_for_line([&] { return last_.has_value(); });
  }

  // Waits until `done` holds for the lines read so far; false when it does not in time.
  bool wait_for_line(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + test::deadline(10s);
    while (!done() && std::chrono::steady_clock::now() < until) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) < 0) return false;
      drain();
    }
    return done();
  }

  void signal(int sig) { ::kill(pid_, sig); }

  // Waits for the writer to end by itself; its exit status, or none when it was killed
  // or did not end in time (then it is killed).
  std::optional<int> wait_exit() {
    const auto until = std::chrono::steady_clock::now() + test::deadline(10s);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{out_, POLLIN, 0};
      (void)::poll(&p, 1, 20);  // its output keeps flowing until it has ended
      drain();
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        drain();
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return std::nullopt;
      }
    }
    (void)kill();
    return std::nullopt;
  }

  // Every whole line the writer has written.
  const std::vector<std::string>& lines() const { return lines_; }

  // Kills the writer and gives the last generation it reported as saved.
  std::optional<std::uint64_t> kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    drain();
    return last_;
  }

 private:
  void drain() {
    char buf[4096];
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 0) != 1) return;
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return;
      pending_.append(buf, static_cast<std::size_t>(n));
      for (std::size_t eol; (eol = pending_.find('\n')) != std::string::npos;) {
        const std::string line = pending_.substr(0, eol);
        pending_.erase(0, eol + 1);
        lines_.push_back(line);
        // Only the acknowledgements are numbers; log lines are not.
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
          last_ = std::stoull(line);
        }
      }
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
  std::optional<std::uint64_t> last_;
};

class CrashConsistency : public ::testing::TestWithParam<Kind> {};

TEST_P(CrashConsistency, EveryKillLeavesTheLastSaveOrTheNextWhole) {
  const Kind& kind = GetParam();
  const fs::path dir = test::fresh_test_folder("crash_");
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> delay_us(0, 6000);
  std::uint64_t kept = 0;  // the generation the file held after the last kill
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(fmt::format("{} trial {}", kind.name, trial));
    std::optional<std::uint64_t> acknowledged;
    {
      Writer writer(kind.name, dir);
      ASSERT_TRUE(writer.wait_first_save());
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
      acknowledged = writer.kill();
    }
    ASSERT_TRUE(acknowledged.has_value());
    auto held = kind.read(dir);
    ASSERT_TRUE(held.ok()) << held.error_text();
    // The last finished save, or the one the kill interrupted, complete.
    EXPECT_GE(*held, *acknowledged);
    EXPECT_LE(*held, *acknowledged + 1);
    EXPECT_GT(*held, kept);
    kept = *held;

    int temporaries = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find(".corrupt-"), std::string::npos) << name;
      if (name.ends_with(".tmp")) ++temporaries;
    }
    EXPECT_LE(temporaries, 1);
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    DataFiles, CrashConsistency,
    ::testing::Values(Kind{"history", read_history}, Kind{"settings", read_settings},
                      Kind{"meeting", read_meeting}, Kind{"wiki_state", read_wiki_state},
                      Kind{"wiki_page", read_wiki_page}),
    [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

// Whether a stored transcript is the extension's captions (the writer's speakers are
// named) rather than the transcribed audio ("you" and "others").
bool from_captions(const std::vector<records::Segment>& segments) {
  return !segments.empty() && std::none_of(segments.begin(), segments.end(), [](const auto& s) {
    return s.speaker == "you" || s.speaker == "others";
  });
}

// Kills the meeting recorder at random moments while it records and while it finishes
// (the save, the notes, the update), with the extension's captions arriving all the
// while, then starts as the program does: every meeting that had anything is stored,
// holding every segment it had reported as transcribed or, when captions make its
// transcript, every caption the bridge had acknowledged, and nothing of it is left over.
TEST(MeetingCrash, EveryKillKeepsEveryTranscribedSegmentAndEveryAcknowledgedCaption) {
  constexpr int kMeetingTrials = 120;
  const fs::path root = test::fresh_test_folder("meeting_crash_");
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> delay_us(0, 60'000);
  std::uniform_int_distribution<int> recording_us(0, 2'000);
  std::uniform_int_distribution<int> finishing_us(0, 10'000);
  int while_recording = 0, while_finishing = 0, between_meetings = 0;
  int meetings_kept = 0, captions_only_kept = 0, captions_kept = 0;
  for (int trial = 0; trial < kMeetingTrials; ++trial) {
    SCOPED_TRACE(fmt::format("trial {}", trial));
    const fs::path dir = root / std::to_string(trial);
    fs::create_directories(dir);
    std::vector<std::string> lines;
    {
      // The first meeting of a trial is spoken, spoken with captions, or captions alone.
      Writer writer(QUORBEL_MEETING_CRASH_WRITER, {dir.string(), std::to_string(trial / 3 % 3)});
      // A third of the kills aim at the recording (just after a segment or a caption), a
      // third at the finishing (just after a stop), a third fall anywhere in the next
      // meetings.
      const int aim = trial % 3;
      ASSERT_TRUE(writer.wait_for_line([&] {
        for (const std::string& line : writer.lines()) {
          // Its log lines come on the same output; they are no reports.
          if (aim == 2 ? line.starts_with("stop ")
                       : line.starts_with("seg ") || line.starts_with("cap ")) {
            return true;
          }
        }
        return false;
      })) << "the meeting writer reported nothing";
      const int delay = aim == 0   ? delay_us(random)
                        : aim == 1 ? recording_us(random)
                                   : finishing_us(random);
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      (void)writer.kill();
      lines = writer.lines();
    }
    struct Reported {
      std::size_t segments = 0;
      std::vector<std::string> captions;  // the texts acknowledged, in order
    };
    std::map<std::string, Reported> reported;  // by meeting id
    std::string phase;  // of the last meeting reported: recording, finishing or done
    for (const std::string& line : lines) {
      std::istringstream in(line);
      std::string what, id;
      in >> what >> id;
      if (what == "seg") in >> reported[id].segments;
      if (what == "cap") in >> reported[id].captions.emplace_back();
      if ((what == "seg" || what == "cap") && phase != "finishing") phase = "recording";
      if (what == "stop") phase = "finishing";
      if (what == "done") phase = "done";
    }
    ++(phase == "finishing" ? while_finishing
       : phase == "done"    ? between_meetings
                            : while_recording);

    const fs::path meetings = dir / "meetings";
    (void)meeting::recover_interrupted_meetings(meetings, 1);
    for (const auto& [id, r] : reported) {
      auto stored = meeting::meeting_load(meetings, id);
      ASSERT_TRUE(stored.ok()) << "meeting " << id << " lost: " << stored.error_text();
      ++meetings_kept;
      if (r.captions.empty()) {
        // Captions on file but not yet acknowledged may have replaced the audio.
        if (!from_captions(stored->segments)) {
          EXPECT_GE(stored->segments.size(), r.segments) << "segments of " << id << " lost";
        }
        continue;
      }
      ASSERT_TRUE(from_captions(stored->segments)) << "the captions of " << id << " lost";
      if (r.segments == 0) ++captions_only_kept;
      for (const std::string& text : r.captions) {
        // A caption line's newer versions extend its text.
        const bool kept = std::any_of(stored->segments.begin(), stored->segments.end(),
                                      [&](const auto& s) { return s.text.starts_with(text); });
        EXPECT_TRUE(kept) << "caption \"" << text << "\" of " << id << " lost";
        captions_kept += kept ? 1 : 0;
      }
    }
    for (const auto& e : fs::directory_iterator(meetings)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.ends_with(".json")) << "left over: " << name;
    }
    fs::remove_all(dir);
  }
  std::printf(
      "meeting kills: %d while recording, %d while finishing, %d between meetings; "
      "%d meetings kept (%d of captions alone), %d acknowledged captions kept\n",
      while_recording, while_finishing, between_meetings, meetings_kept, captions_only_kept,
      captions_kept);
  EXPECT_GT(while_recording, 0);
  EXPECT_GT(while_finishing, 0);
  EXPECT_GT(captions_only_kept, 0);
  fs::remove_all(root);
}

#ifdef QUORBEL_QUIT_MEETING_PROGRAM
// The program quit while a meeting records, by the tray's Quit, by SIGTERM and by the
// SIGHUP of a session's end: it stops the meeting, saves it and only then ends, a meeting
// of the microphone's speech as well as one of the extension's captions alone.
TEST(MeetingQuit, EveryQuitDuringAMeetingKeepsIt) {
  constexpr int kQuitTrials = 20;
  const fs::path root = test::fresh_test_folder("meeting_quit_");
  int kept = 0;
  for (int trial = 0; trial < kQuitTrials; ++trial) {
    const int way = trial % 3;
    const char* how = way == 0 ? "tray" : way == 1 ? "SIGTERM" : "SIGHUP";
    const bool captions = trial / 3 % 2 == 1;
    SCOPED_TRACE(fmt::format("trial {} by {}, {}", trial, how, captions ? "captions" : "speech"));
    const fs::path dir = root / std::to_string(trial);
    fs::create_directories(dir / "roaming");
    fs::create_directories(dir / "local");
    test::ScopedEnv roaming("APPDATA", (dir / "roaming").string());
    test::ScopedEnv local("LOCALAPPDATA", (dir / "local").string());
    test::ScopedEnv quit_by("QUORBEL_QUIT_BY", how);
    test::ScopedEnv meeting_of("QUORBEL_MEETING_OF", captions ? "captions" : "speech");
    Writer program(QUORBEL_QUIT_MEETING_PROGRAM, {});
    const auto recording = [&] {
      for (const std::string& line : program.lines()) {
        if (line == "recording") return true;
      }
      return false;
    };
    ASSERT_TRUE(program.wait_for_line(recording)) << "the meeting did not record";
    if (way == 1) program.signal(SIGTERM);
    if (way == 2) program.signal(SIGHUP);
    EXPECT_EQ(program.wait_exit(), std::optional<int>(0));

    const fs::path meetings = dir / "roaming" / "com.merlisk.app" / "meetings";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(meetings)) names.push_back(e.path().filename());
    ASSERT_EQ(names.size(), 1u) << fmt::format("{}", fmt::join(names, ", "));
    ASSERT_TRUE(names[0].ends_with(".json")) << names[0];
    auto stored = meeting::meeting_load(meetings, names[0].substr(0, names[0].size() - 5));
    ASSERT_TRUE(stored.ok()) << stored.error_text();
    ASSERT_EQ(stored->segments.size(), 1u);
    EXPECT_EQ(stored->segments[0].text, captions ? "captioned before quit" : "said before quit");
    ++kept;
    fs::remove_all(dir);
  }
  std::printf("meetings kept after quit: %d of %d\n", kept, kQuitTrials);
  EXPECT_EQ(kept, kQuitTrials);
  fs::remove_all(root);
}
#endif

}  // namespace
}  // namespace quorbel
