/*
 * Sends commands through invoke_dispatcher and checks the answer's text, the thread it comes on
 * and the order of answers. A call carries resolve and reject callbacks that fill a shared Reply,
 * so the answer may come during the call or later from a task. The Dispatcher fixture registers
 * the state, a log file and a local update server; other tests leave the state out to pin the
 * refusals. The order tests block one command, check what may pass it, then release it and run the
 * main thread's queue by hand.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auth/auth_config.h"
#include "auth/auth_state.h"
#include "auth/backend_client.h"
#include "commands/dictation_deps.h"
#include "meeting/meeting_list.h"
#include "meeting/meeting_store.h"
#include "records/json_write.h"
#include "records/settings.h"
#include "state/app_state.h"
#include "support/atomic_file.h"
#include "test_app.h"
#include "test_env/deadline.h"
#include "test_http_server/test_http_server.h"

namespace quorbel::commands {
namespace {

using testing::Answer;
using testing::make_call;
using testing::rejected;
using testing::Reply;
using testing::resolved;
using testing::ScopedEnv;
using testing::TestApp;

// Serves both as the expected answer of cmd_get_settings, compared byte for byte, and as the
// argument of cmd_save_settings. Key order and the absence of blanks therefore matter, and a new
// settings field has to be added here in its place.
constexpr char kDefaultSettings[] =
    R"({"microphone_id":null,"hotkey_push_to_talk":"PageUp","hotkey_toggle":"PageDown",)"
    R"("vocabulary":"","beep_on_start":true,"beep_on_stop":true,"type_into_focused_app":true,)"
    R"("save_to_history":true,"ai_cleanup":true,"language":"en","auto_record_meetings":true,)"
    R"("theme":"system","meeting_language":"auto"})";

// A program with its state registered, a data folder, a log file and a local update
// mirror.
class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::fresh_folder("dispatch");
    // Points APPDATA into the test's folder, so that cmd_read_log finds the file written below and
    // the user's own profile stays out of it.
    appdata_.emplace("APPDATA", (folder_ / "roaming").string().c_str());
    const auto logs = folder_ / "roaming" / "com.merlisk.app" / "logs";
    std::filesystem::create_directories(logs);
    std::ofstream(logs / "merlisk.log.2026-12-16") << "first\nsecond\n";

    // The version is served with a leading "v", and cmd_fetch_latest_version is expected to answer
    // 0.2.0 without it.
    mirror_.script("GET", "/updates/latest.json",
                   {test::Reply{200, {}, R"({"version":"v0.2.0"})"}});
    ASSERT_TRUE(mirror_.start().ok());

    state_ = state::AppState::create(folder_ / "data" / "settings.json");
    ASSERT_TRUE(t_.app.manage(state_));

    // The sign-in service is down: a port that was just given up.
    test::TestHttpServer gone;
    ASSERT_TRUE(gone.start().ok());
    auth::AuthConfig config;
    // The address is taken while the server runs, and the server is stopped before a command uses
    // it. Sign-in calls then fail to connect, which gives the "couldn't reach" text expected of
    // cmd_login and cmd_signup.
    config.auth_base_url = gone.url();
    // A browser sign-in that nobody completes ends at once.
    config.callback_ports = {0};
    config.callback_wait = std::chrono::milliseconds(0);
    gone.stop();
    auto tokens = std::make_shared<auth::AuthState>(t_.app.credentials(), t_.app.clock(), config);
    ASSERT_TRUE(t_.app.manage(tokens));
    // The update server doubles as the backend's address. No one is signed in, so commands that
    // need an account are refused with their signed-out text.
    ASSERT_TRUE(t_.app.manage(std::make_shared<auth::BackendClient>(mirror_.url(), *tokens)));
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Polls, because the event is sent from another thread at a time the test can't know. A missed
  // deadline records a failure and leaves only this helper; the calling test goes on.
  void wait_for_broadcast(const std::string& event, const std::string& payload) {
    const auto deadline =
        std::chrono::steady_clock::now() + test::deadline(std::chrono::seconds(10));
    for (;;) {
      for (const auto& b : t_.fake.desktop.broadcasts()) {
        if (b.event == event && b.payload == payload) return;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << event << " " << payload;
      std::this_thread::yield();
    }
  }

  // Calls the command; gives the answer and whether it came before the dispatcher
  // returned. A command that is not in the table gives none.
  struct Outcome {
    bool handled;
    bool answered_inside;
    std::optional<Answer> answer;
    bool answered_on_caller;  // the answer came on the thread that called the dispatcher
  };
  // Replaces the callbacks of make_call with ones that also note the thread. The flag is stored
  // before the reply is set, so whoever sees the answer sees the right flag. Both are held by
  // shared_ptr because a task may call back from another thread, even after this function has
  // returned.
  Outcome call(const std::string& name, const std::string& args = "{}") {
    auto reply = std::make_shared<Reply>();
    auto on_caller = std::make_shared<std::atomic<bool>>(false);
    Call c = make_call(name, args, reply);
    const auto caller = std::this_thread::get_id();
    c.resolve = [reply, on_caller, caller](std::string json) {
      *on_caller = std::this_thread::get_id() == caller;
      reply->set(resolved(std::move(json)));
    };
    c.reject = [reply, on_caller, caller](std::string text) {
      *on_caller = std::this_thread::get_id() == caller;
      reply->set(rejected(std::move(text)));
    };
    const bool handled = invoke_dispatcher(t_.app, std::move(c));
    // Sampled after the dispatcher returns, so a quick task may already have answered and count as
    // inside. That is why the table test judges Ordered commands by their thread and not by this
    // value.
    const bool inside = reply->answers() > 0;
    std::optional<Answer> answer = inside ? reply->now() : std::nullopt;
    // cmd_restart_app is handled but never answers, so waiting for it would hold up the test for
    // nothing. Unknown names are not waited for either.
    if (handled && !inside && name != "cmd_restart_app") answer = reply->wait();
    return {handled, inside, answer, *on_caller};
  }

  std::filesystem::path folder_;
  // Optional because its value depends on the folder, which exists only once SetUp runs.
  std::optional<ScopedEnv> appdata_;
  test::TestHttpServer mirror_;
  // Declared after mirror_, so it is destroyed first and the update server is still there while
  // the program goes down.
  TestApp t_;
  std::shared_ptr<state::AppState> state_;
};

// What the table test expects of a command's timing: Main has answered by the time the dispatcher
// returns, Ordered answers on a thread other than the caller's, and Never gives no answer. For
// Task only the answer itself is checked.
enum class Runs { Main, Ordered, Task, Never };

TEST_F(Dispatcher, EveryCommandReachesItsHandler) {
  const std::string unreachable = "couldn't reach the sign-in service \u2014 check your connection";
  const std::string signed_out = "not signed in \u2014 open Settings to sign in";
  struct Case {
    const char* name;
    const char* args;  // null: {"settings": the default settings}
    Runs runs;
    std::optional<Answer> answer;  // none: never answered
  };
  // The rows run in order on one program, so earlier ones leave their mark on later ones. Reads
  // stand before the writes that would change them: cmd_get_autolaunch expects false before
  // cmd_set_autolaunch turns it on, and cmd_get_seen_achievements expects [] before an id is
  // saved. cmd_meeting_active expects false because cmd_stop_meeting ran just before it.
  const Case cases[] = {
      {"cmd_app_version", "{}", Runs::Main, resolved(R"("0.1.93")")},
      {"cmd_restart_app", "{}", Runs::Never, std::nullopt},
      {"cmd_get_autolaunch", "{}", Runs::Ordered, resolved("false")},
      {"cmd_hotkey_notice", "{}", Runs::Main, resolved(R"("")")},
      {"cmd_remote_hotkeys", "{}", Runs::Main,
       resolved(R"({"desktop":"","program":"","typing":""})")},
      {"cmd_set_autolaunch", R"({"enabled":true})", Runs::Ordered, resolved("null")},
      {"cmd_open_url", R"({"url":"https://quorbel.app/download"})", Runs::Ordered,
       resolved("null")},
      {"cmd_read_log", "{}", Runs::Ordered, resolved(R"("first\nsecond")")},
      {"cmd_open_history_window", "{}", Runs::Main, resolved("null")},
      {"cmd_open_settings_window", "{}", Runs::Main, resolved("null")},
      {"cmd_copy_to_clipboard", R"({"text":"copied"})", Runs::Main, resolved("null")},
      {"cmd_get_settings", "{}", Runs::Ordered, resolved(kDefaultSettings)},
      {"cmd_save_settings", nullptr /* the default settings */, Runs::Ordered, resolved("null")},
      {"cmd_fetch_latest_version", "{}", Runs::Task, resolved(R"("0.2.0")")},

      {"cmd_login", R"({"email":"a@example.test","password":"pw"})", Runs::Task,
       rejected(unreachable)},
      {"cmd_signup", R"({"email":"a@example.test","password":"pw"})", Runs::Task,
       rejected(unreachable)},
      {"cmd_login_with_google", "{}", Runs::Task,
       rejected("Google sign-in timed out \u2014 try again")},
      {"cmd_logout", "{}", Runs::Ordered, resolved("null")},
      {"cmd_auth_status", "{}", Runs::Ordered, resolved("null")},
      {"cmd_send_feedback", R"({"kind":"bug","message":"the button is hidden"})", Runs::Task,
       rejected("Sign in first so we can reply.")},

      {"cmd_retype", R"({"text":"again"})", Runs::Ordered, resolved("null")},
      {"cmd_cancel_recording", "{}", Runs::Main, resolved("null")},
      {"cmd_can_retry", R"({"id":7})", Runs::Main, resolved("false")},
      {"cmd_transcribe_upload", R"({"path":"/nonexistent/recording.wav","saveToHistory":true})",
       Runs::Task, rejected("couldn't read file: No such file or directory")},
      {"cmd_retry_transcription", R"({"id":3})", Runs::Task,
       rejected("audio for this transcript is no longer available")},

      {"cmd_history_list", "{}", Runs::Main, resolved("[]")},
      {"cmd_history_search", R"({"query":"hello"})", Runs::Main, resolved("[]")},
      {"cmd_history_totals", "{}", Runs::Main,
       resolved(R"({"count":0,"words":0,"duration_ms":0})")},
      {"cmd_history_total_count", "{}", Runs::Main, resolved("0")},
      {"cmd_daily_stats", "{}", Runs::Main, resolved("[]")},
      {"cmd_vocabulary", "{}", Runs::Main,
       resolved(R"({"total_words":0,"distinct_words":0,"used_once":0,"coverage_50":0,)"
                R"("coverage_80":0,"coverage_90":0,"windows":[],"window_words":1000,)"
                R"("top_content":[],"top_overall":[],"rare_content":[],"curve":[]})")},
      {"cmd_filler_timeline", "{}", Runs::Main, resolved("[]")},
      {"cmd_get_coach_history", "{}", Runs::Ordered, resolved("[]")},
      {"cmd_clear_coach_history", "{}", Runs::Ordered, resolved("null")},
      {"cmd_get_cached_language_analysis", "{}", Runs::Ordered, resolved("null")},
      {"cmd_analyze_language", "{}", Runs::Task, rejected(signed_out)},
      {"cmd_get_seen_achievements", "{}", Runs::Ordered, resolved("[]")},
      {"cmd_save_seen_achievements", R"({"ids":["first-words"]})", Runs::Ordered, resolved("null")},
      {"cmd_get_cached_day_summary", R"({"date":"2026-12-16"})", Runs::Ordered, resolved("null")},
      {"cmd_get_cached_week_summary", "{}", Runs::Ordered, resolved("null")},
      {"cmd_summarize_day", R"({"date":"2026-12-16"})", Runs::Task, rejected(signed_out)},
      {"cmd_summarize_week", "{}", Runs::Task, rejected(signed_out)},

      {"cmd_list_meetings", "{}", Runs::Ordered, resolved("[]")},
      {"cmd_get_meeting", R"({"id":"20261216-101500"})", Runs::Ordered,
       rejected("No such file or directory (os error 2)")},
      {"cmd_delete_meeting", R"({"id":"20261216-101500"})", Runs::Ordered, resolved("null")},
      {"cmd_meeting_rename_speaker", R"({"id":"m/x","speaker":"others","name":"Ana"})",
       Runs::Ordered, rejected("invalid meeting id")},
      {"cmd_start_meeting", "{}", Runs::Ordered, resolved("null")},
      {"cmd_stop_meeting", "{}", Runs::Main, resolved("null")},
      {"cmd_meeting_active", "{}", Runs::Main, resolved("false")},
      {"cmd_get_meeting_suggestion", "{}", Runs::Main, resolved("null")},
      {"cmd_dismiss_meeting_suggestion", "{}", Runs::Main, resolved("null")},
      {"cmd_regenerate_notes", R"({"id":"m"})", Runs::Task,
       rejected("No such file or directory (os error 2)")},

      {"cmd_wiki_graph", "{}", Runs::Ordered, resolved(R"({"nodes":[],"edges":[]})")},
      {"cmd_wiki_page", R"({"slug":"coffee"})", Runs::Ordered, rejected("page not found")},
      {"cmd_wiki_status", "{}", Runs::Ordered,
       resolved(R"({"pages":0,"pending":[],"log_tail":[]})")},
      {"cmd_wiki_delete_page", R"({"slug":"coffee"})", Runs::Ordered, resolved("null")},
      {"cmd_wiki_ingest_now", "{}", Runs::Task, resolved(R"("up to date")")},
  };
  // A new command needs a row and a new total here, and a main command also changes the count of
  // mains below.
  EXPECT_EQ(std::size(cases), 57u);
  std::size_t mains = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string args =
        c.args ? c.args : std::string(R"({"settings":)") + kDefaultSettings + "}";
    const Outcome out = call(c.name, args);
    EXPECT_TRUE(out.handled);
    // For cmd_restart_app both sides are empty: call does not wait for it, and its row holds no
    // answer.
    EXPECT_EQ(out.answer, c.answer);
    if (c.runs == Runs::Main) {
      ++mains;
      EXPECT_TRUE(out.answered_inside) << "a main command answers before the dispatcher returns";
    } else if (c.runs == Runs::Ordered) {
      EXPECT_FALSE(out.answered_on_caller) << "work that touches the disk or the system is a task";
    }
  }
  EXPECT_EQ(mains, 19u);  // and cmd_restart_app, which never answers
  // With no answer to compare, this count is the proof that cmd_restart_app reached its handler,
  // and that it ran just once.
  EXPECT_EQ(t_.fake.desktop.restarts(), 1);
  // The meeting started above ends on its own thread, which uses the fakes.
  wait_for_broadcast("meeting-status", R"("stopped")");
}

TEST_F(Dispatcher, NamesMatchByteForByte) {
  // Near misses of a real name: a blank before or after it, or a letter in the other case. The
  // empty name and a plugin's name are refused in the same way.
  const char* unknown[] = {
      "cmd_get_settings ", "CMD_GET_SETTINGS",   "cmd_Get_settings", " cmd_get_settings", "",
      "cmd_nope",          "plugin:event|listen"};
  for (const char* name : unknown) {
    SCOPED_TRACE(name);
    const Outcome out = call(name);
    EXPECT_FALSE(out.handled);
    EXPECT_FALSE(out.answer.has_value()) << "the dispatcher leaves unknown names unanswered";
  }
}

TEST_F(Dispatcher, RejectsArgumentsWithTheBridgeTexts) {
  struct Case {
    const char* name;
    const char* args;
    const char* text;
  };
  // Three kinds of refusal are told apart. An absent key is "missing required key", a wrong JSON
  // type is "invalid type", and a number out of range is "invalid value": "7" in quotes has the
  // wrong type for an id, while -3 is an integer but below zero. Arguments of null read as having
  // no keys, whereas a url of null is a value of the wrong type. Settings may also come as an
  // array in field order, where 14 elements are too many and 7 too few for 13 fields.
  const Case cases[] = {
      {"cmd_meeting_rename_speaker", R"({"id":"x"})",
       "invalid args `speaker` for command `cmd_meeting_rename_speaker`: command "
       "cmd_meeting_rename_speaker missing required key speaker"},
      {"cmd_transcribe_upload", R"({"path":"a.wav","save_to_history":true})",
       "invalid args `saveToHistory` for command `cmd_transcribe_upload`: command "
       "cmd_transcribe_upload missing required key saveToHistory"},
      {"cmd_open_url", "null",
       "invalid args `url` for command `cmd_open_url`: command cmd_open_url missing required key "
       "url"},
      {"cmd_open_url", R"({"url":5})",
       "invalid args `url` for command `cmd_open_url`: invalid type: integer `5`, expected a "
       "string"},
      {"cmd_open_url", R"({"url":null})",
       "invalid args `url` for command `cmd_open_url`: invalid type: null, expected a string"},
      {"cmd_can_retry", R"({"id":"7"})",
       "invalid args `id` for command `cmd_can_retry`: invalid type: string \"7\", expected u64"},
      {"cmd_can_retry", R"({"id":-3})",
       "invalid args `id` for command `cmd_can_retry`: invalid value: integer `-3`, expected u64"},
      {"cmd_read_log", R"({"lines":-1})",
       "invalid args `lines` for command `cmd_read_log`: invalid value: integer `-1`, expected "
       "usize"},
      {"cmd_read_log", R"({"lines":2.5})",
       "invalid args `lines` for command `cmd_read_log`: invalid type: floating point `2.5`, "
       "expected usize"},
      {"cmd_set_autolaunch", R"({"enabled":"yes"})",
       "invalid args `enabled` for command `cmd_set_autolaunch`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"cmd_start_meeting", R"({"language":7})",
       "invalid args `language` for command `cmd_start_meeting`: invalid type: integer `7`, "
       "expected a string"},
      {"cmd_save_seen_achievements", R"({"ids":["a",1]})",
       "invalid args `ids` for command `cmd_save_seen_achievements`: invalid type: integer `1`, "
       "expected a string"},
      {"cmd_save_settings", R"({"settings":{}})",
       "invalid args `settings` for command `cmd_save_settings`: missing field "
       "`hotkey_push_to_talk`"},
      {"cmd_save_settings",
       R"({"settings":[null,"a","b","",true,true,true,true,true,"en",true,"system","auto",1]})",
       "invalid args `settings` for command `cmd_save_settings`: invalid length 14, expected "
       "fewer elements in array"},
      {"cmd_save_settings", R"({"settings":[null,"a","b","",true,true,true]})",
       "invalid args `settings` for command `cmd_save_settings`: invalid length 7, expected "
       "struct Settings with 13 elements"},
      {"cmd_summarize_day", R"({})",
       "invalid args `date` for command `cmd_summarize_day`: command cmd_summarize_day missing "
       "required key date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    const Outcome out = call(c.name, c.args);
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(out.answer, rejected(c.text));
  }
  // Nothing has been saved in this test, so a file here could only come from one of the refused
  // calls above.
  EXPECT_FALSE(std::filesystem::exists(state_->settings_path))
      << "a refused settings argument writes nothing";
}

TEST_F(Dispatcher, AbsentNullAndDefaultLinesReadAlike) {
  // The log has two lines, so a limit of 300 cuts nothing and gives the same text as no limit.
  // Unknown keys are ignored, however deep their values.
  const std::string same[] = {"{}", R"({"lines":null})", R"({"lines":300})",
                              R"({"lines":300,"extra":[1,{"deep":true}]})"};
  for (const std::string& args : same) {
    SCOPED_TRACE(args);
    EXPECT_EQ(call("cmd_read_log", args).answer, resolved(R"("first\nsecond")"));
  }
  // The limit counts from the end: 1 gives the last line, "second", not the first.
  EXPECT_EQ(call("cmd_read_log", R"({"lines":1})").answer, resolved(R"("second")"));
  EXPECT_EQ(call("cmd_get_settings", R"({"unused":1})").answer, resolved(kDefaultSettings));
}

TEST(DispatcherWithoutState, RejectsStateCommandsUntilTheStateIsManaged) {
  TestApp t;
  struct Case {
    const char* name;
    const char* args;
    std::optional<Answer> answer;
  };
  // Two rows carry bad arguments on purpose: a missing speaker and empty settings would each be
  // refused by themselves, yet the answer names the state. The last two rows show commands that
  // answer without it.
  const Case cases[] = {
      {"cmd_get_settings", "{}",
       rejected("state not managed for field `state` on command `cmd_get_settings`. You must "
                "call `.manage()` before using this command")},
      // The state comes before the arguments, so it is what is missing first.
      {"cmd_meeting_rename_speaker", R"({"id":"x"})",
       rejected("state not managed for field `state` on command `cmd_meeting_rename_speaker`. "
                "You must call `.manage()` before using this command")},
      {"cmd_save_settings", R"({"settings":{}})",
       rejected("state not managed for field `state` on command `cmd_save_settings`. You must "
                "call `.manage()` before using this command")},
      {"cmd_app_version", "{}", resolved(R"("0.1.93")")},
      {"cmd_cancel_recording", "{}", resolved("null")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = std::make_shared<Reply>();
    EXPECT_TRUE(invoke_dispatcher(t.app, make_call(c.name, c.args, reply)));
    // wait() serves both kinds of command, those that have answered by now and those still running
    // as a task.
    EXPECT_EQ(reply->wait(), c.answer);
  }
}

// The upload commands look the state up themselves, in their task: its absence is an
// answer like any other failure.
TEST(DispatcherWithoutState, UploadCommandsRejectInTheirTask) {
  TestApp t;
  // The backend client, which the set-up step registers with the state, is there.
  auto tokens = std::make_shared<auth::AuthState>(t.app.credentials(), t.app.clock());
  ASSERT_TRUE(t.app.manage(tokens));
  // Registered so that the state is what is missing when the commands run, and not the client. The
  // address is one where no server is expected to answer.
  ASSERT_TRUE(t.app.manage(std::make_shared<auth::BackendClient>("http://127.0.0.1:1", *tokens)));
  struct Case {
    const char* name;
    const char* args;
  };
  const Case cases[] = {
      {"cmd_transcribe_upload", R"({"path":"/nonexistent/recording.wav","saveToHistory":true})"},
      {"cmd_retry_transcription", R"({"id":3})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = std::make_shared<Reply>();
    EXPECT_TRUE(invoke_dispatcher(t.app, make_call(c.name, c.args, reply)));
    EXPECT_EQ(reply->wait(), rejected(std::string(kStateMissing)));
    EXPECT_EQ(reply->answers(), 1);
  }
  // The refusal goes to the caller alone; the pages are sent no event about an upload that never
  // began.
  EXPECT_TRUE(t.fake.desktop.broadcasts().empty());
}

// The coach, summary and wiki commands reach the state through the handle: the ones that
// can fail are refused with the bridge's text for it, after their own arguments; the
// cached summaries never fail and have none to give.
TEST(DispatcherWithoutState, CoachSummaryAndWikiCommandsAnswerWithoutTheState) {
  TestApp t;
  auto tokens = std::make_shared<auth::AuthState>(t.app.credentials(), t.app.clock());
  ASSERT_TRUE(t.app.manage(tokens));
  ASSERT_TRUE(t.app.manage(std::make_shared<auth::BackendClient>("http://127.0.0.1:1", *tokens)));
  // Builds the expected refusal from the command's name, the only part of the text that differs
  // between commands.
  const auto missing = [](const std::string& name) {
    return rejected("state not managed for field `state` on command `" + name +
                    "`. You must call `.manage()` before using this command");
  };
  struct Case {
    const char* name;
    const char* args;
    Answer answer;
  };
  // cmd_summarize_day appears twice to pin the order of its checks: with a date it is refused for
  // the state, without one for the date. That is the reverse of cmd_meeting_rename_speaker, which
  // names the state first.
  const Case cases[] = {
      {"cmd_analyze_language", "{}", missing("cmd_analyze_language")},
      {"cmd_summarize_day", R"({"date":"2026-12-16"})", missing("cmd_summarize_day")},
      {"cmd_summarize_day", "{}",
       rejected("invalid args `date` for command `cmd_summarize_day`: command cmd_summarize_day "
                "missing required key date")},
      {"cmd_summarize_week", "{}", missing("cmd_summarize_week")},
      {"cmd_wiki_ingest_now", "{}", missing("cmd_wiki_ingest_now")},
      {"cmd_get_cached_day_summary", R"({"date":"2026-12-16"})", resolved("null")},
      {"cmd_get_cached_week_summary", "{}", resolved("null")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    auto reply = std::make_shared<Reply>();
    EXPECT_TRUE(invoke_dispatcher(t.app, make_call(c.name, c.args, reply)));
    EXPECT_EQ(reply->wait(), c.answer);
    EXPECT_EQ(reply->answers(), 1);
  }
}

TEST_F(Dispatcher, TaskAnswersLaterWhileMainCommandsAnswerAtOnce) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Takes the place of the answer scripted in SetUp and holds the request until the test lets go,
  // so the task can't finish early. If an assertion leaves the test first, destroying the promise
  // also makes the future ready, and the handler is not stuck.
  mirror_.on("GET", "/updates/latest.json", [released](const test::RecordedRequest&) {
    released.wait();
    return test::Reply{200, {}, R"({"version":"v0.3.0"})"};
  });

  auto task_reply = std::make_shared<Reply>();
  std::thread::id answered_on;
  Call task = make_call("cmd_fetch_latest_version", "{}", task_reply);
  // The thread is noted before the reply is set, so the test may read answered_on once wait() has
  // returned.
  task.resolve = [task_reply, &answered_on](std::string json) {
    answered_on = std::this_thread::get_id();
    task_reply->set(resolved(std::move(json)));
  };
  ASSERT_TRUE(invoke_dispatcher(t_.app, std::move(task)));
  EXPECT_EQ(task_reply->answers(), 0);

  // Makes sure the task has reached the network. Without this, the check below that it has not
  // answered could pass merely because it had not started.
  ASSERT_TRUE(mirror_.wait_for_requests(1, test::deadline(std::chrono::seconds(10))));
  const Outcome version = call("cmd_app_version");
  EXPECT_TRUE(version.answered_inside);
  EXPECT_EQ(version.answer, resolved(R"("0.1.93")"));
  EXPECT_EQ(call("cmd_meeting_active").answer, resolved("false"));
  EXPECT_EQ(task_reply->answers(), 0) << "the task is still waiting on the network";

  release.set_value();
  EXPECT_EQ(task_reply->wait(), resolved(R"("0.3.0")"));
  EXPECT_NE(answered_on, std::this_thread::get_id());
  EXPECT_EQ(mirror_.requests().at(0).header("User-Agent"), "Quorbel/0.1.93");
}

// Calls sent from a page, and the order in which their answers came.
class AnswerOrder {
 public:
  // Sends a call under a page's label and notes its name when it resolves. The name is stored
  // before the reply is set, so a test that has seen the answer also finds it in order(). The
  // callback keeps a pointer to this object, which must outlive the call. Only resolve is
  // replaced, so a rejected call leaves no entry.
  std::shared_ptr<Reply> send(const AppHandle& app, const char* name, const char* args,
                              const char* label) {
    auto reply = std::make_shared<Reply>();
    Call c = make_call(name, args, reply);
    c.label = label;
    c.resolve = [this, reply, name](std::string json) {
      {
        std::lock_guard lock(mu_);
        order_.push_back(name);
      }
      reply->set(resolved(std::move(json)));
    };
    EXPECT_TRUE(invoke_dispatcher(app, std::move(c)));
    return reply;
  }
  std::vector<std::string> order() const {
    // Returns a copy made under the lock, since answers may still arrive from other threads.
    std::lock_guard lock(mu_);
    return order_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> order_;  // guarded by mu_
};

// A page's commands answer in the order the page sent them, as when all ran on the main
// thread; another page is not held up.
TEST_F(Dispatcher, APagesCommandsKeepTheirOrderWhileAnotherPageGoesOn) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Blocks cmd_open_url inside the fake browser. A promise can be set only once, so a second URL
  // opened in this test would throw here.
  t_.fake.browser.set_on_open([&entered, released](const std::string&) {
    entered.set_value();
    released.wait();
  });

  AnswerOrder answers;
  auto sent = [&](const char* name, const char* args, const char* label) {
    return answers.send(t_.app, name, args, label);
  };

  auto opened = sent("cmd_open_url", R"({"url":"https://quorbel.app/download"})", "history");
  // Waits until the first command is really running, so that the calls sent next are known to find
  // it in progress.
  entered.get_future().wait();
  auto suggestion = sent("cmd_get_meeting_suggestion", "{}", "history");
  auto settings = sent("cmd_get_settings", "{}", "history");
  auto version = sent("cmd_app_version", "{}", "indicator");
  EXPECT_EQ(version->now(), resolved(R"("0.1.93")")) << "the other page answers at once";
  EXPECT_EQ(suggestion->answers(), 0) << "a main command waits for its page's earlier call";

  release.set_value();
  // The waiting main command runs as a main-thread task.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The test's thread plays the main thread, so a queued main command runs only when
  // run_until_idle is called. It may be queued a little after the release, hence the loop.
  while (suggestion->answers() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the main command never ran";
    t_.fake.desktop.run_until_idle();
    std::this_thread::yield();
  }
  // Sent after the suggestion by the same page, it may still be running on another thread, so it
  // is waited for. The opened URL came before the suggestion and must have answered already.
  EXPECT_EQ(settings->wait(), resolved(kDefaultSettings));
  EXPECT_EQ(opened->now(), resolved("null"));
  EXPECT_EQ(answers.order(),
            (std::vector<std::string>{"cmd_app_version", "cmd_open_url",
                                      "cmd_get_meeting_suggestion", "cmd_get_settings"}));
}

// Reads commute: a view's trivial questions are answered while a slow read of the same
// page runs, but a command that changes something still waits its turn, and so does every
// read sent after it.
TEST_F(Dispatcher, MainReadsPassAPagesSlowReadButNotAChange) {
  const auto meetings = meeting::meetings_dir(state_->settings_path);
  std::filesystem::create_directories(meetings);
  // The list takes its folder's turn first: held here, it cannot answer.
  std::unique_lock gate = lock_file(meetings / meeting::kMeetingListIndex);

  AnswerOrder answers;
  auto sent = [&](const char* name) { return answers.send(t_.app, name, "{}", "history"); };

  *state_->meeting_suggestion.lock() = "Zoom Meeting";
  auto list = sent("cmd_list_meetings");
  auto active = sent("cmd_meeting_active");
  auto suggestion = sent("cmd_get_meeting_suggestion");
  EXPECT_EQ(active->now(), resolved("false")) << "a read waited behind the page's slow read";
  // The stored suggestion makes the two reads differ: this one, ahead of the dismissal, still sees
  // it, and the one sent after the dismissal must get null.
  EXPECT_EQ(suggestion->now(), resolved(R"("Zoom Meeting")"));
  auto dismissed = sent("cmd_dismiss_meeting_suggestion");
  auto after = sent("cmd_get_meeting_suggestion");
  EXPECT_EQ(dismissed->answers(), 0) << "a change went ahead of the page's earlier call";
  EXPECT_EQ(after->answers(), 0) << "a read went ahead of the page's earlier change";
  EXPECT_EQ(list->answers(), 0);

  gate.unlock();
  const auto deadline = std::chrono::steady_clock::now() + test::deadline(std::chrono::seconds(10));
  // Waits only for the last call sent; as the page's order is kept, the list and the dismissal
  // have answered by then.
  while (after->answers() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the waiting commands never ran";
    t_.fake.desktop.run_until_idle();
    std::this_thread::yield();
  }
  EXPECT_EQ(list->now(), resolved("[]"));
  EXPECT_EQ(after->now(), resolved("null"));
  // cmd_get_meeting_suggestion appears twice: the first read passed the blocked list, the second
  // stayed behind the dismissal.
  EXPECT_EQ(answers.order(),
            (std::vector<std::string>{"cmd_meeting_active", "cmd_get_meeting_suggestion",
                                      "cmd_list_meetings", "cmd_dismiss_meeting_suggestion",
                                      "cmd_get_meeting_suggestion"}));
}

TEST_F(Dispatcher, SavedSettingsAreReadBackAndTheHotkeysRebound) {
  // Nothing queued yet on the main thread.
  EXPECT_EQ(t_.fake.desktop.run_until_idle(), 0u);

  Settings changed = default_settings();
  changed.hotkey_push_to_talk = "Ctrl+Shift+K";
  changed.hotkey_toggle = "";
  changed.microphone_id = "USB Mic";
  changed.theme = "dark";
  // The same text is sent as the argument and expected back, so a field lost or changed on the way
  // through the file would show.
  const std::string json = records::write_compact(changed);

  EXPECT_EQ(call("cmd_save_settings", R"({"settings":)" + json + "}").answer, resolved("null"));
  EXPECT_EQ(call("cmd_get_settings").answer, resolved(json));
  // The save has already answered while the rebind is still queued; it runs only now, on the
  // thread that calls run_until_idle.
  EXPECT_EQ(t_.fake.desktop.run_until_idle(), 1u) << "one rebind task, after the answer";
}

TEST(DispatcherSettings, AFailedSaveRebindsNothing) {
  TestApp t;
  const auto folder = testing::fresh_folder("settings");
  // The data folder cannot be created: a file stands where it should be.
  std::ofstream(folder / "data") << "not a folder";
  // The path leads through that file, so the save can't succeed, whatever the settings hold.
  auto state = state::AppState::create(folder / "data" / "settings.json");
  ASSERT_TRUE(t.app.manage(state));

  auto reply = std::make_shared<Reply>();
  const std::string args = std::string(R"({"settings":)") + kDefaultSettings + "}";
  ASSERT_TRUE(invoke_dispatcher(t.app, make_call("cmd_save_settings", args, reply)));

  const auto answer = reply->wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->kind, Answer::Kind::Rejected);
  // The wording comes from the failed file operation, so the test asks only that there is one.
  EXPECT_FALSE(answer->text.empty());
  // No task was queued: the hotkeys stay as they were when the new settings did not reach the
  // disk.
  EXPECT_EQ(t.fake.desktop.run_until_idle(), 0u);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorbel::commands
