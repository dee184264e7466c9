#include "transcribe/dictation_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_state.h"
#include "auth/credential_entry.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_backend/fake_backend.h"
#include "fake_platform/fake_audio_output.h"
#include "fake_platform/fake_clock.h"
#include "fake_platform/fake_credential_store.h"
#include "fake_platform/fake_keyboard.h"
#include "framework/page_events.h"
#include "framework/task_spawner.h"
#include "history/history_store.h"
#include "log_capture/log_capture.h"
#include "records/account_records.h"
#include "records/json_write.h"
#include "records/settings.h"
#include "signed_in_app/stored_session.h"
#include "state/app_state.h"
#include "support/channel.h"
#include "support/task_pool.h"
#include "test_env/deadline.h"
#include "test_env/test_folder.h"
#include "transcribe/dictation_prompt.h"
#include "transcribe/wav.h"

namespace quorbel::transcribe {
namespace {

namespace fs = std::filesystem;
using test::FakeBackend;
using test::Reply;

constexpr const char* kApiKey = "qb_publishable_TESTk3y0123456789abcdefghijklmn";

using test::status_reply;

std::vector<std::int16_t> samples_for(std::uint64_t duration_ms) {
  std::vector<std::int16_t> s(duration_ms * 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<std::int16_t>((i * 37) % 2000 - 1000);
  }
  return s;
}

// The sink of a run that keeps its outcomes on `channel`.
OutcomeSink sink_of(const ChannelPtr<WorkerOutcome>& channel) {
  return [channel](WorkerOutcome outcome) { (void)channel->send(outcome); };
}

struct Broadcast {
  std::string event;
  std::string payload;
  bool operator==(const Broadcast&) const = default;
};

// What the worker tells the pages and asks of the windows: the events it sent, whether
// the indicator is open (as the orchestrator leaves it) and how often Settings opened.
class WorkerWindows {
 public:
  PageEvents events() {
    return PageEvents([this](std::string_view event, std::string payload) {
      std::lock_guard lock(mu_);
      broadcasts_.push_back({std::string(event), std::move(payload)});
      return ok_status();
    });
  }
  std::function<void()> hide_indicator() {
    return [this] {
      std::lock_guard lock(mu_);
      indicator_open_ = false;
    };
  }
  std::function<void()> open_settings_view() {
    return [this] {
      std::lock_guard lock(mu_);
      ++settings_opened_;
    };
  }

  void show_indicator() {
    std::lock_guard lock(mu_);
    indicator_open_ = true;
  }
  bool indicator_open() const {
    std::lock_guard lock(mu_);
    return indicator_open_;
  }
  int settings_opened() const {
    std::lock_guard lock(mu_);
    return settings_opened_;
  }
  std::vector<Broadcast> broadcasts() const {
    std::lock_guard lock(mu_);
    return broadcasts_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Broadcast> broadcasts_;  // guarded by mu_
  bool indicator_open_ = false;        // guarded by mu_
  int settings_opened_ = 0;            // guarded by mu_
};

// The worker's dependencies over fakes: `keyboard` types, `clock` tells the time, the
// cue plays on `output`.
DictationDeps worker_deps(state::AppState& state, const auth::BackendClient& backend,
                          platform::Keyboard& keyboard, platform::Clock& clock,
                          platform::AudioOutput& output, TaskPool& pool, WorkerWindows& windows) {
  return {state,
          backend,
          keyboard,
          clock,
          windows.events(),
          sounds::CuePlayer(TaskSpawner(pool), output, clock),
          windows.hide_indicator(),
          windows.open_settings_view()};
}

// A dictation worker with a signed-in user, the fake sign-in service and the fake
// backend; the indicator is open as the orchestrator leaves it.

class DictationWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = test::fresh_test_folder("dictation_");

    ASSERT_TRUE(service.start().ok());
    ASSERT_TRUE(backend.start().ok());

    state = state::AppState::create(root / "settings.json");
    auth::AuthConfig config;
    config.auth_base_url = service.base_url();
    config.auth_api_key = kApiKey;
    config.request_timeout = test::deadline(std::chrono::seconds(5));
    tokens = std::make_unique<auth::AuthState>(credentials, clock, config);
    client = std::make_unique<auth::BackendClient>(backend.base_url(), *tokens);
    deps = std::make_unique<DictationDeps>(
        worker_deps(*state, *client, keyboard, clock, audio_output, pool, windows));

    settings.beep_on_stop = false;  // the cue thread would outlive the test
    save();
    sign_in();
    windows.show_indicator();
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void save() { ASSERT_TRUE(save_settings(root / "settings.json", settings).ok()); }

  void sign_in() { ASSERT_TRUE(test::store_signed_in_session(service, credentials).ok()); }

  // Runs the worker on this thread.
  void run(std::uint64_t duration_ms) { run_samples(samples_for(duration_ms), duration_ms); }
  void run_samples(std::vector<std::int16_t> samples, std::uint64_t duration_ms) {
    do_transcribe(*deps, sink_of(channel), std::move(samples), duration_ms);
  }

  std::vector<WorkerOutcome> events() {
    std::vector<WorkerOutcome> out;
    while (auto e = channel->try_recv()) out.push_back(*e);
    return out;
  }

  std::vector<records::Entry> entries() const {
    return history::history_list(*state->history_store);
  }

  int broadcasts_of(const std::string& event) const {
    int n = 0;
    for (const auto& b : windows.broadcasts()) n += b.event == event ? 1 : 0;
    return n;
  }

  bool indicator_open() const { return windows.indicator_open(); }

  // Runs a dictation of `samples` that fails, from an open indicator: one Failed outcome,
  // the indicator closed and one "history-changed"; returns the failed entry.
  records::Entry run_failing(const std::vector<std::int16_t>& samples, std::uint64_t duration_ms) {
    windows.show_indicator();
    const int changed_before = broadcasts_of("history-changed");
    run_samples(samples, duration_ms);
    EXPECT_EQ(events(), std::vector<WorkerOutcome>{WorkerOutcome::Failed});
    EXPECT_FALSE(indicator_open());
    EXPECT_EQ(broadcasts_of("history-changed") - changed_before, 1);
    return entries().front();
  }

  // Whether entry `id` keeps, for a resend, the WAV of `samples` as sent and `prompt`.
  ::testing::AssertionResult kept_for_retry(std::uint64_t id,
                                            const std::vector<std::int16_t>& samples,
                                            const std::string& prompt, std::uint64_t duration_ms) {
    const std::string wav = encode_wav16k(samples).value();
    const state::RetryAudio want{{wav.begin(), wav.end()}, prompt, duration_ms};
    auto kept = state->retry_audio.lock();
    const auto it = kept->find(id);
    if (it == kept->end()) return ::testing::AssertionFailure() << "no audio kept for " << id;
    if (it->second == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "kept " << it->second.wav.size() << " WAV bytes, " << it->second.duration_ms
           << " ms, prompt: " << it->second.prompt;
  }

  fs::path root;
  test::LogCapture capture;
  platform::FakeKeyboard keyboard;
  platform::FakeClock clock;
  platform::FakeCredentialStore credentials;
  platform::FakeAudioOutput audio_output;
  TaskPool pool;
  WorkerWindows windows;
  test::FakeAuthService service{kApiKey};
  FakeBackend backend{&service};
  std::unique_ptr<auth::AuthState> tokens;
  std::unique_ptr<auth::BackendClient> client;
  std::shared_ptr<state::AppState> state;
  std::unique_ptr<DictationDeps> deps;
  Settings settings;
  ChannelPtr<WorkerOutcome> channel = make_channel<WorkerOutcome>();
};

TEST_F(DictationWorkerTest, EndsEveryRunWithOneEventAndTheIndicatorClosed) {
  struct Case {
    std::string name;
    std::uint64_t duration_ms;
    bool empty_samples;
    std::string transcript;
    WorkerOutcome event;
    std::size_t uploads;
    std::optional<std::string> stored_text;
    std::string typed;
  };
  const Case cases[] = {
      {"no samples", 2000, true, "hello", WorkerOutcome::Failed, 0, std::nullopt, ""},
      {"399 ms is a slip", 399, false, "hello", WorkerOutcome::Finished, 0, std::nullopt, ""},
      {"400 ms is sent", 400, false, "hello", WorkerOutcome::Finished, 1, "hello", "hello"},
      {"short silence phrase", 1499, false, "Thank you.", WorkerOutcome::Finished, 1, std::nullopt,
       ""},
      {"only punctuation", 900, false, "...", WorkerOutcome::Finished, 1, std::nullopt, ""},
      {"1500 ms keeps the phrase", 1500, false, "Thank you.", WorkerOutcome::Finished, 1,
       "Thank you.", "Thank you."},
      {"line break", 3000, false, "first line\nsecond line", WorkerOutcome::Finished, 1,
       "first line\nsecond line", "first line\nsecond line"},
  };
  settings.ai_cleanup = false;
  save();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    windows.show_indicator();
    const std::size_t uploads_before = backend.uploads().size();
    const std::size_t entries_before = entries().size();
    const std::string typed_before = keyboard.typed_text();
    backend.set_transcript(c.transcript);

    run_samples(c.empty_samples ? std::vector<std::int16_t>{} : samples_for(c.duration_ms),
                c.duration_ms);

    EXPECT_EQ(events(), std::vector<WorkerOutcome>{c.event});
    EXPECT_FALSE(indicator_open());
    EXPECT_EQ(backend.uploads().size() - uploads_before, c.uploads);
    const auto now = entries();
    if (c.stored_text) {
      ASSERT_EQ(now.size(), entries_before + 1);
      EXPECT_EQ(now.front().text, *c.stored_text);
      EXPECT_EQ(now.front().error, std::nullopt);
      EXPECT_EQ(now.front().duration_ms, c.duration_ms);
    } else {
      EXPECT_EQ(now.size(), entries_before);
    }
    EXPECT_EQ(keyboard.typed_text().substr(typed_before.size()), c.typed);
  }
}

TEST_F(DictationWorkerTest, SendsTheRecordingWithPromptLanguageAndDuration) {
  settings.vocabulary = "  Quorbel, Ana Lund \n";
  settings.language = " de ";
  save();
  backend.set_transcript("Guten Tag");
  const auto samples = samples_for(2500);
  run_samples(samples, 2500);

  const auto uploads = backend.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const auto& u = uploads[0];
  EXPECT_EQ(u.refusal, "");
  EXPECT_EQ(u.file, encode_wav16k(samples).value());
  EXPECT_EQ(u.file_name, "audio.wav");
  EXPECT_EQ(u.fields.at("language"), "de");
  EXPECT_EQ(u.fields.at("prompt"), "Quorbel, Ana Lund\n\n" + std::string(kCleanStylePrompt));
  EXPECT_EQ(u.duration_header, "2500");
  EXPECT_EQ(broadcasts_of("history-changed"), 1);
  EXPECT_TRUE(capture.contains("calling Groq API wav_bytes=80044"));
}

TEST_F(DictationWorkerTest, CleansTheTranscriptUpWhenEnabled) {
  struct Case {
    std::string name;
    bool cleanup;
    std::optional<Reply> polish;
    std::string stored;
    std::size_t polish_requests;
    std::string log;
  };
  const Case cases[] = {
      {"accepted", true, FakeBackend::chat_reply("So I went there."), "So I went there.", 1,
       "AI cleanup applied"},
      {"request fails", true, status_reply(500, "model down"), "so um I went there", 1,
       "AI cleanup failed; using raw transcript e=cleanup API 500 Internal Server Error: "
       "model down"},
      {"refused by the checks", true, FakeBackend::chat_reply("So we went."), "so um I went there",
       1, "cleanup dropped too much content"},
      {"switched off", false, std::nullopt, "so um I went there", 0, "transcription succeeded"},
  };
  backend.set_transcript("so um I went there");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.ai_cleanup = c.cleanup;
    save();
    if (c.polish) backend.script_polish({*c.polish});
    const std::size_t polish_before = backend.polish_requests().size();
    const std::string typed_before = keyboard.typed_text();
    run(2000);
    EXPECT_EQ(events(), std::vector<WorkerOutcome>{WorkerOutcome::Finished});
    EXPECT_EQ(entries().front().text, c.stored);
    EXPECT_EQ(keyboard.typed_text().substr(typed_before.size()), c.stored);
    EXPECT_EQ(backend.polish_requests().size() - polish_before, c.polish_requests);
    EXPECT_TRUE(capture.contains(c.log)) << c.log;
    const std::string style(c.cleanup ? kCleanStylePrompt : kVerbatimStylePrompt);
    EXPECT_EQ(backend.uploads().back().fields.at("prompt"), style);
  }
}

TEST_F(DictationWorkerTest, HonoursTheHistoryAndTypingSettings) {
  struct Case {
    bool save_to_history;
    bool type_into_focused_app;
  };
  const Case cases[] = {{true, false}, {false, true}, {false, false}};
  settings.ai_cleanup = false;
  backend.set_transcript("note to self");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.save_to_history) + std::to_string(c.type_into_focused_app));
    settings.save_to_history = c.save_to_history;
    settings.type_into_focused_app = c.type_into_focused_app;
    save();
    windows.show_indicator();
    const std::size_t entries_before = entries().size();
    const int changed_before = broadcasts_of("history-changed");
    const std::string typed_before = keyboard.typed_text();
    run(2000);
    EXPECT_EQ(events(), std::vector<WorkerOutcome>{WorkerOutcome::Finished});
    EXPECT_FALSE(indicator_open());
    EXPECT_EQ(entries().size() - entries_before, c.save_to_history ? 1u : 0u);
    EXPECT_EQ(broadcasts_of("history-changed") - changed_before, c.save_to_history ? 1 : 0);
    EXPECT_EQ(keyboard.typed_text().substr(typed_before.size()),
              c.type_into_focused_app ? "note to self" : "");
  }
}

TEST_F(DictationWorkerTest, SignedOutRecordsAFailureAndOpensSettings) {
  ASSERT_TRUE(credentials.remove(auth::credential_target(auth::session_account())).ok());
  run(2000);

  EXPECT_EQ(events(), std::vector<WorkerOutcome>{WorkerOutcome::Failed});
  EXPECT_TRUE(backend.uploads().empty());
  const auto now = entries();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].error, "Not signed in — open Settings to sign in");
  EXPECT_EQ(now[0].text, "");
  EXPECT_EQ(now[0].word_count, 0u);
  EXPECT_EQ(now[0].duration_ms, 2000u);
  EXPECT_EQ(now[0].timestamp_unix_ms, static_cast<std::uint64_t>(clock.unix_ms()));
  EXPECT_EQ(windows.settings_opened(), 1);
  EXPECT_EQ(broadcasts_of("history-changed"), 1);
  EXPECT_FALSE(indicator_open());
  EXPECT_TRUE(capture.contains("not signed in; opening Settings"));
}

TEST_F(DictationWorkerTest, ASignInServiceFailureIsRecordedInItsOwnWords) {
  service.script(test::FakeAuthService::Endpoint::Refresh, {status_reply(503, "busy")});
  run(2000);
  EXPECT_EQ(events(), std::vector<WorkerOutcome>{WorkerOutcome::Failed});
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].error,
            "Sign-in error: the sign-in service is having trouble — try again in a moment");
  EXPECT_EQ(broadcasts_of("history-changed"), 1);
  EXPECT_FALSE(indicator_open());
  EXPECT_TRUE(backend.uploads().empty());
}

// Whatever keeps the token away, what was said is kept for Resend as a failed
// transcription keeps it, and the entry says why in its own words.
TEST_F(DictationWorkerTest, WithoutATokenTheRecordingIsKeptForAResend) {
  using Endpoint = test::FakeAuthService::Endpoint;
  struct Case {
    std::string name;
    std::optional<Reply> refresh;  // none: signed out
    std::string error;
  };
  const Case cases[] = {
      {"signed out", std::nullopt, "Not signed in — open Settings to sign in"},
      {"refresh refused", status_reply(400, R"({"error":"invalid_grant"})"),
       "Not signed in — open Settings to sign in"},
      {"unreadable answer", status_reply(200, "{}"),
       "Sign-in error: couldn't reach the sign-in service — check your connection"},
  };
  settings.vocabulary = "Ana";
  settings.ai_cleanup = false;
  save();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refresh) {
      sign_in();
      service.script(Endpoint::Refresh, {*c.refresh});
    } else {
      ASSERT_TRUE(credentials.remove(auth::credential_target(auth::session_account())).ok());
    }
    const auto samples = samples_for(1700);
    const records::Entry failed = run_failing(samples, 1700);
    EXPECT_EQ(failed.error, c.error);
    EXPECT_TRUE(backend.uploads().empty());
    EXPECT_TRUE(
        kept_for_retry(failed.id, samples, "Ana\n\n" + std::string(kVerbatimStylePrompt), 1700));
  }
}

TEST_F(DictationWorkerTest, AFailedTranscriptionKeepsItsAudioForARetry) {
  struct Case {
    Reply reply;
    std::string error;
  };
  const Case cases[] = {
      {status_reply(429), "rate limited; retry after 60s"},
      {status_reply(500, "boom"), "transcription service error — please try again"},
      {status_reply(200, "{}"), "couldn't reach Quorbel — check your connection"},
  };
  settings.save_to_history = false;  // failures are recorded all the same
  settings.vocabulary = "Ana";
  settings.ai_cleanup = false;
  save();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    backend.script_transcribe({c.reply});
    const auto samples = samples_for(1800);
    const records::Entry failed = run_failing(samples, 1800);
    EXPECT_EQ(failed.error, c.error);
    EXPECT_EQ(failed.text, "");
    EXPECT_TRUE(
        kept_for_retry(failed.id, samples, "Ana\n\n" + std::string(kVerbatimStylePrompt), 1800));
  }
  EXPECT_TRUE(keyboard.typed_text().empty());
}

// Failures for want of a token and failed requests share the one bound, oldest out first.
TEST_F(DictationWorkerTest, TheEleventhFailureEvictsTheSmallestId) {
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 11; ++i) {
    if (i % 2 == 0) {
      clock.advance(std::chrono::hours(2));  // the cached token is stale: a refresh
      service.script(test::FakeAuthService::Endpoint::Refresh, {status_reply(503)});
    } else {
      backend.script_transcribe({status_reply(500)});
    }
    run(500);
    ids.push_back(entries().front().id);
  }
  const auto failed = entries();
  EXPECT_EQ(std::count_if(failed.begin(), failed.end(),
                          [](const records::Entry& e) {
                            return e.error.value_or("").starts_with("Sign-in error");
                          }),
            6);
  auto kept = state->retry_audio.lock();
  EXPECT_EQ(kept->size(), 10u);
  EXPECT_EQ(kept->count(ids.front()), 0u);
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(kept->count(ids[i]), 1u) << ids[i];
}

TEST_F(DictationWorkerTest, ATypingFailureIsOnlyLogged) {
  settings.ai_cleanup = false;
  save();
  backend.set_transcript("hello");
  keyboard.fail_sends("input blocked");
  run(2000);
  EXPECT_EQ(events(), std::vector<WorkerOutcome>{WorkerOutcome::Finished});
  EXPECT_EQ(entries().front().text, "hello");
  EXPECT_FALSE(indicator_open());
  EXPECT_TRUE(capture.contains("type_string failed e=typing the text: input blocked"));
}

TEST_F(DictationWorkerTest, NoTokenReachesTheLog) {
  backend.set_transcript("hello");
  run(2000);
  for (const std::string& line : capture.lines()) {
    for (const std::string& secret : service.secrets()) {
      if (secret.size() >= 4) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
      }
    }
  }
}

// A keyboard whose every batch ends the run with an exception.
class ThrowingKeyboard final : public platform::Keyboard {
 public:
  Status send(const std::vector<platform::KeyEvent>&) override {
    throw std::runtime_error("keyboard gone");
  }
};

TEST_F(DictationWorkerTest, ARunCutShortByAnErrorStillReportsAFailureAndClosesTheIndicator) {
  settings.ai_cleanup = false;
  save();
  backend.set_transcript("hello");
  ThrowingKeyboard throwing;
  const DictationDeps cut_short =
      worker_deps(*state, *client, throwing, clock, audio_output, pool, windows);
  do_transcribe(cut_short, sink_of(channel), samples_for(2000), 2000);
  EXPECT_EQ(events(), std::vector<WorkerOutcome>{WorkerOutcome::Failed});
  EXPECT_FALSE(indicator_open());
  EXPECT_TRUE(capture.contains("transcription worker stopped by an error"));
}

}  // namespace
}  // namespace quorbel::transcribe
