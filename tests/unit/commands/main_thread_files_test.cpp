// The main thread only dispatches: no command opens a file on it, with a data folder that
// holds something for every command to read.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "auth/auth_config.h"
#include "auth/auth_state.h"
#include "auth/backend_client.h"
#include "file_open_watch.h"
#include "meeting/meeting_store.h"
#include "records/json_write.h"
#include "records/settings.h"
#include "state/app_state.h"
#include "test_app.h"
#include "test_http_server/test_http_server.h"
#include "wiki/wiki_pages.h"

namespace quorbel::commands {
namespace {

using testing::make_call;
using testing::Reply;
using testing::ScopedEnv;
using testing::TestApp;

// Shows that the hooks do catch opens. Without that, the empty records the next test asks for
// would prove nothing.
TEST(FileOpenWatch, RecordsOnlyTheWatchedThread) {
  const auto folder = testing::fresh_folder("watch");
  const std::string file = (folder / "f").string();
  // Written before the watch starts, so this open is not in the record.
  std::ofstream(file) << "x";
  test::watch_file_opens(std::this_thread::get_id());
  // Joined at once, so this open is over while the watch is still on. Its absence from the record
  // is then due to the thread check and not to timing.
  std::thread([&] { std::ifstream in(file); }).join();
  std::ifstream in(file);
  std::FILE* f = std::fopen(file.c_str(), "r");
  if (f != nullptr) std::fclose(f);
  const auto opened = test::stop_watching_file_opens();
  // One entry comes from the ifstream and one from fopen, as repeated paths are kept. A third
  // would mean that the other thread's open was recorded as well.
  EXPECT_EQ(opened, (std::vector<std::string>{file, file}));
  std::filesystem::remove_all(folder);
}

// Runs the table's commands one after another against a single app and data folder, with a
// separate watch for each command. The test's own thread plays the main thread: it dispatches the
// command and also runs the desktop's queue.
TEST(MainThread, NoCommandOpensAFileOnIt) {
  TestApp t;
  const auto folder = testing::fresh_folder("main_thread");
  ScopedEnv appdata("APPDATA", (folder / "roaming").c_str());
  const auto logs = folder / "roaming" / "com.merlisk.app" / "logs";
  std::filesystem::create_directories(logs);
  std::ofstream(logs / "merlisk.log.2026-12-16") << "first\nsecond\n";
  test::TestHttpServer backend;  // answers nothing it was not told: every call fails fast
  ASSERT_TRUE(backend.start().ok());

  const auto data = folder / "data";
  auto state = state::AppState::create(data / "settings.json");
  ASSERT_TRUE(t.app.manage(state));
  auth::AuthConfig config;
  config.auth_base_url = backend.url();
  config.callback_ports = {0};
  config.callback_wait = std::chrono::milliseconds(0);
  auto tokens = std::make_shared<auth::AuthState>(t.app.credentials(), t.app.clock(), config);
  ASSERT_TRUE(t.app.manage(tokens));
  ASSERT_TRUE(t.app.manage(std::make_shared<auth::BackendClient>(backend.url(), *tokens)));
  // The settings file, the meeting and the wiki pages are all placed by way of
  // state->settings_path, the same state that the app was given above.
  ASSERT_TRUE(save_settings(state->settings_path, default_settings()).ok());
  records::Meeting m;
  // The meeting commands in the table repeat this id, so the two must change together.
  m.id = "20261216-101500";
  m.started_at_ms = 1;
  m.segments = {{0, "you", "Hello"}};
  ASSERT_TRUE(meeting::meeting_save(meeting::meetings_dir(state->settings_path), m).ok());
  wiki::WikiPage page;
  page.slug = "coffee";
  page.title = "Coffee";
  page.body = "Links to [[tea]].";
  ASSERT_TRUE(wiki::write_wiki_page(wiki::wiki_dir_for(state->settings_path), page).ok());
  // Only the slug changes, so the second page keeps the first one's title and body. It gives the
  // link in the body a page to lead to, and the table a page to delete while "coffee" stays.
  page.slug = "tea";
  ASSERT_TRUE(wiki::write_wiki_page(wiki::wiki_dir_for(state->settings_path), page).ok());

  // Already JSON, so the table splices it in as an object, without quotes around it.
  const std::string settings = records::write_compact(default_settings());
  struct Case {
    const char* name;
    std::string args;
  };
  // The order matters because the commands share their data: the saved meeting is read and its
  // speaker renamed before it is deleted, and the "tea" page is deleted only after the graph and
  // page commands.
  const Case cases[] = {
      {"cmd_app_version", "{}"},
      {"cmd_get_autolaunch", "{}"},
      {"cmd_set_autolaunch", R"({"enabled":true})"},
      {"cmd_open_url", R"({"url":"https://quorbel.app/download"})"},
      {"cmd_read_log", R"({"lines":500})"},
      {"cmd_open_history_window", "{}"},
      {"cmd_open_settings_window", "{}"},
      {"cmd_copy_to_clipboard", R"({"text":"copied"})"},
      {"cmd_get_settings", "{}"},
      {"cmd_save_settings", R"({"settings":)" + settings + "}"},
      {"cmd_login", R"({"email":"a@example.test","password":"pw"})"},
      {"cmd_signup", R"({"email":"a@example.test","password":"pw"})"},
      {"cmd_login_with_google", "{}"},
      {"cmd_logout", "{}"},
      {"cmd_auth_status", "{}"},
      {"cmd_send_feedback", R"({"kind":"bug","message":"hidden"})"},
      {"cmd_retype", R"({"text":"again"})"},
      {"cmd_cancel_recording", "{}"},
      {"cmd_can_retry", R"({"id":7})"},
      {"cmd_transcribe_upload", R"({"path":"/nonexistent/recording.wav","saveToHistory":true})"},
      {"cmd_retry_transcription", R"({"id":3})"},
      {"cmd_history_list", "{}"},
      {"cmd_history_search", R"({"query":"hello"})"},
      {"cmd_history_totals", "{}"},
      {"cmd_history_total_count", "{}"},
      {"cmd_daily_stats", "{}"},
      {"cmd_vocabulary", "{}"},
      {"cmd_filler_timeline", "{}"},
      {"cmd_get_coach_history", "{}"},
      {"cmd_clear_coach_history", "{}"},
      {"cmd_get_cached_language_analysis", "{}"},
      {"cmd_analyze_language", "{}"},
      {"cmd_get_seen_achievements", "{}"},
      {"cmd_save_seen_achievements", R"({"ids":["first-words"]})"},
      {"cmd_get_cached_day_summary", R"({"date":"2026-12-16"})"},
      {"cmd_get_cached_week_summary", "{}"},
      {"cmd_summarize_day", R"({"date":"2026-12-16"})"},
      {"cmd_summarize_week", "{}"},
      {"cmd_list_meetings", "{}"},
      {"cmd_get_meeting", R"({"id":"20261216-101500"})"},
      {"cmd_meeting_rename_speaker", R"({"id":"20261216-101500","speaker":"you","name":"Me"})"},
      {"cmd_delete_meeting", R"({"id":"20261216-101500"})"},
      {"cmd_meeting_active", "{}"},
      {"cmd_get_meeting_suggestion", "{}"},
      {"cmd_dismiss_meeting_suggestion", "{}"},
      {"cmd_regenerate_notes", R"({"id":"m"})"},
      {"cmd_wiki_graph", "{}"},
      {"cmd_wiki_page", R"({"slug":"coffee"})"},
      {"cmd_wiki_status", "{}"},
      {"cmd_wiki_delete_page", R"({"slug":"tea"})"},
      {"cmd_wiki_ingest_now", "{}"},
  };
  // Left out: cmd_start_meeting and cmd_stop_meeting (the recording runs on a thread of
  // its own), cmd_fetch_latest_version (its retries wait on the fake clock) and
  // cmd_restart_app (it never returns).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new reply for each command, so a late answer to an earlier one cannot be counted here.
    auto reply = std::make_shared<Reply>();
    // Started only now, which keeps the files opened by the setup above out of the record. Each
    // start also empties what the previous command left.
    test::watch_file_opens(std::this_thread::get_id());
    EXPECT_TRUE(invoke_dispatcher(t.app, make_call(c.name, c.args, reply)));
    // What the command posts back to the main thread runs there too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The queue has to be run on this thread while waiting. A plain blocking wait would hold up
    // work posted to the main thread, and the answer may depend on that work. The deadline uses
    // the real steady clock, not the app's fake one.
    while (reply->answers() == 0 && std::chrono::steady_clock::now() < deadline) {
      t.fake.desktop.run_until_idle();
      std::this_thread::yield();
    }
    // The answer can arrive while posted work is still queued. Running that work now keeps it
    // inside this command's watch; otherwise its opens would be blamed on the next command.
    t.fake.desktop.run_until_idle();
    const auto opened = test::stop_watching_file_opens();
    // Exactly one answer is wanted: 0 means the deadline passed, and 2 would mean the command
    // answered twice.
    EXPECT_EQ(reply->answers(), 1) << "no answer within 30 s";
    // An expectation and not an assertion, so one offending command does not keep the rest of the
    // table from being checked.
    EXPECT_TRUE(opened.empty()) << fmt::format("opened on the main thread: {}", opened);
  }
  backend.stop();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorbel::commands
