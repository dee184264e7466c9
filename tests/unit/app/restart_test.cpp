// The program's restart, as the pages ask for it after an update or a changed setting: a
// meeting that records is saved before the process goes, whichever way the restart is
// asked, and what cannot be saved stays in its journal. The program's own page host and
// command table run over the fakes; the fake desktop's restart stands for the process
// going away.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/page_commands.h"
#include "bridge/bridge_routes.h"
#include "commands/meeting_deps.h"
#include "meeting/meeting_journal.h"
#include "meeting/meeting_store.h"
#include "records/json_write.h"
#include "signed_in_app/signed_in_app.h"
#include "test_env/deadline.h"
#include "test_env/scoped_env.h"
#include "test_env/text_file.h"
#include "test_env/wait_until.h"
#include "web/manifest.h"
#include "web/page_host.h"
#include "windows/windows.h"

namespace quorbel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMeetingId = "20251206-054640";  // the clock's start below, in UTC
constexpr std::uint64_t kStartMs = 1'765'000'000'000;

// The two ways a page restarts the program: the command and the framework's restart.
constexpr const char* kRestarts[] = {"cmd_restart_app", "plugin:process|restart"};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One program over the fakes with the pages' host, the clock at the meeting's start.
struct Program {
  Program() {
    EXPECT_TRUE(app.ok());
    app.sign_in();
    app.fake.clock.set_unix_ms(static_cast<std::int64_t>(kStartMs));
    const platform::StreamConfig plain{16'000, 1, platform::SampleFormat::I16};
    app.fake.audio_input.set_config("Microphone", plain);
    app.fake.audio_input.set_config("Speakers", plain);
    // What the meetings folder holds at the moment the process would go.
    app.fake.desktop.when_restarting([this] { at_restart = names_in(app.meetings()); });
  }

  // The recorders use the fakes: none may outlive them, restarted or not.
  ~Program() {
    EXPECT_TRUE(
        commands::finish_meetings_at_quit(app.app, test::deadline(std::chrono::seconds(10))))
        << "a meeting still records";
  }

  // Asks for the restart as the main window's page does; true when it was answered (a
  // restart never is).
  bool restart(const std::string& how) {
    bool answered = false;
    host.page_call({std::string(windows::kHistoryLabel), std::string(web::kAppOrigin), how, "{}",
                    [&](bool, std::string) { answered = true; }});
    return answered;
  }

  // A meeting records, with one caption the call's page sent.
  void record_a_meeting() {
    ASSERT_TRUE(commands::start_meeting(app.app, std::nullopt));
    ASSERT_TRUE(test::wait_for_sleepers(app.fake.clock, 1));
    const std::string batch = records::write_compact(
        records::CaptionBatch{{{"c1", kStartMs + 2'000, "Ana", "said before the update"}}});
    const auto answer = bridge::route_bridge_request(commands::bridge_deps(app.app, app.state),
                                                     {"POST", "/captions", "", batch});
    ASSERT_EQ(answer.body, R"({"meeting_active":true})");
  }

  test::ScopedTimeZone utc{"UTC0"};
  test::SignedInApp app{"restart_"};
  web::PageHost host{app.fake.desktop, app.fake.dialogs,
                     app::page_host_options(app.app, std::string(web::kAppOrigin))};
  std::optional<std::vector<std::string>> at_restart;  // unset until the restart
};

TEST(Restart, ARecordingMeetingIsSavedBeforeTheProcessGoes) {
  for (const char* how : kRestarts) {
    SCOPED_TRACE(how);
    Program p;
    p.record_a_meeting();

    EXPECT_FALSE(p.restart(how));

    EXPECT_EQ(p.app.fake.desktop.restarts(), 1);
    // Saved, and its journal gone, while the process was still there.
    EXPECT_EQ(p.at_restart, std::vector<std::string>{std::string(kMeetingId) + ".json"});
    auto saved = meeting::meeting_load(p.app.meetings(), kMeetingId);
    ASSERT_TRUE(saved.ok()) << saved.error_text();
    EXPECT_EQ(saved->segments,
              (std::vector<records::Segment>{{2'000, "Ana", "said before the update"}}));
    // As at quit: the notes are left for the Meeting view rather than waited for.
    EXPECT_TRUE(p.app.backend.requests_to("/v1/notes").empty());
    EXPECT_EQ(p.app.texts_of("meeting-status").back(), "stopped");
  }
}

// A disk that refuses the save does not hold the restart, nor lose the meeting: its
// journal is there for the next start to recover it.
TEST(Restart, AMeetingThatCannotBeSavedStaysInItsJournal) {
  const std::string blocked = std::string(kMeetingId) + ".json.tmp";
  for (const char* how : kRestarts) {
    SCOPED_TRACE(how);
    Program p;
    // A folder where the save writes its file first: the save fails, root or not, and the
    // journal beside it does not.
    fs::create_directories(p.app.meetings() / blocked);
    p.record_a_meeting();

    EXPECT_FALSE(p.restart(how));

    EXPECT_EQ(p.app.fake.desktop.restarts(), 1);
    EXPECT_EQ(p.at_restart,
              (std::vector<std::string>{std::string(kMeetingId) + ".journal", blocked}));
    const fs::path journal = meeting::journal_file(p.app.meetings(), kMeetingId);
    EXPECT_NE(test::read_text(journal).find("said before the update"), std::string::npos);
  }
}

// The fake desktop's restart returns, as a real one does only when the new process could
// not start: this copy goes on, and the user can record a meeting again.
TEST(Restart, ACopyWhoseRestartFailedTakesMeetingsAgain) {
  Program p;
  p.record_a_meeting();
  EXPECT_FALSE(p.restart("cmd_restart_app"));
  ASSERT_EQ(p.app.fake.desktop.restarts(), 1);

  // A second meeting of its own, a minute later, so it takes an id of its own.
  p.app.fake.clock.advance(std::chrono::minutes(1));
  const Status again = commands::start_meeting(p.app.app, std::nullopt);
  EXPECT_TRUE(again.ok()) << again.error_text();
}

TEST(Restart, WithoutAMeetingTheProcessGoesAtOnce) {
  for (const char* how : kRestarts) {
    SCOPED_TRACE(how);
    Program p;

    EXPECT_FALSE(p.restart(how));

    EXPECT_EQ(p.app.fake.desktop.restarts(), 1);
    EXPECT_EQ(p.at_restart, std::vector<std::string>{});
    EXPECT_EQ(p.app.app.try_state<meeting::MeetingRecorders>(), nullptr);
  }
}

}  // namespace
}  // namespace quorbel
