// Transcribing a chosen audio file and sending a failed dictation again, against the
// fake sign-in service and the fake backend on loopback, with a signed-in user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/auth_state.h"
#include "auth/backend_client.h"
#include "commands/dictation_deps.h"
#include "fake_auth/fake_auth_service.h"
#include "fake_backend/fake_backend.h"
#include "fake_platform/fake_platform.h"
#include "framework/app_handle.h"
#include "framework/package_info.h"
#include "history/history_store.h"
#include "log_capture/log_capture.h"
#include "records/settings.h"
#include "signed_in.h"
#include "state/app_state.h"
#include "support/task_pool.h"
#include "test_env/test_folder.h"
#include "transcribe/upload.h"
#include "transcribe/wav.h"

namespace quorbel::dictation_testing {
namespace {

namespace fs = std::filesystem;
using test::FakeBackend;
using test::Reply;

// The refusal text is built as "file is ", the size with one decimal, and this ending, so a case
// spells out only the size it expects.
constexpr const char* kTooLargeTail = " MB — Groq's limit is 25 MB. Trim or compress it first.";

// Fixture that joins the app state, the signed-in user and the backend client to the two loopback
// services. Member order matters here: app_ is built from fake_ and pool_, backend_ takes the
// address of service_, and client_ is built on *tokens_, so each is declared after what it depends
// on and destroyed before it.
class FileTranscription : public ::testing::Test {
 protected:
  // Both services are started before auth_config_for and base_url() are called on them. A failed
  // ASSERT here makes gtest skip the test body, so no test runs on a half-built fixture; TearDown
  // still runs.
  void SetUp() override {
    root_ = test::fresh_test_folder("file_transcription_");
    ASSERT_TRUE(service_.start().ok());
    ASSERT_TRUE(backend_.start().ok());
    state_ = state::AppState::create(root_ / "settings.json");
    ASSERT_TRUE(app_.manage(state_));
    tokens_ = std::make_shared<auth::AuthState>(fake_.credentials, fake_.clock,
                                                auth_config_for(service_));
    ASSERT_TRUE(app_.manage(tokens_));
    client_ = std::make_unique<auth::BackendClient>(backend_.base_url(), *tokens_);
    // Clean-up is off unless a test turns it on, so a plain upload makes no polish request that
    // the test would have to script.
    settings_.ai_cleanup = false;
    save();
    sign_in(service_, fake_.credentials);
  }
  // The error_code overload does not throw, so a folder that cannot be removed does not turn a
  // passing test into a failing one.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Writes settings_ to the path that the AppState was created with. Changing settings_ alone
  // affects nothing but this object, so tests edit it and then call save(). The ASSERT leaves this
  // helper only; the test records the failure but continues.
  void save() { ASSERT_TRUE(save_settings(root_ / "settings.json", settings_).ok()); }

  // A file of `size` bytes; sparse beyond its first bytes, so large ones cost no disk.
  fs::path file(const std::string& name, std::uint64_t size) {
    const fs::path p = root_ / name;
    {
      // The stream lives in its own block so that it is flushed and closed before resize_file sets
      // the final length. Opening it truncates, so a loop may ask for the same name again. For
      // size 0 the minimum is 0 and nothing is written; for 64 there are 16 letters and then 48
      // zero bytes.
      std::ofstream out(p, std::ios::binary);
      out << std::string(std::min<std::uint64_t>(size, 16), 'a');
    }
    fs::resize_file(p, size);
    return p;
  }

  transcribe::UploadDeps deps() { return commands::upload_deps(app_, *state_, *client_); }

  Result<std::string> upload(const fs::path& path, bool save_to_history) {
    return transcribe::cmd_transcribe_upload(deps(), path.string(), save_to_history);
  }

  // Reads the store directly. The tests that look at front() have exactly one entry at that point,
  // so they do not depend on the listing order.
  std::vector<records::Entry> entries() const {
    return history::history_list(*state_->history_store);
  }

  // Counts since the fixture was built, not since the last call. A test with several cases has to
  // compare against a count taken before the case.
  int history_changed() const {
    int n = 0;
    for (const auto& b : fake_.desktop.broadcasts()) n += b.event == "history-changed" ? 1 : 0;
    return n;
  }

  // A failed dictation as the worker leaves it: a failed entry and its kept audio.
  std::uint64_t failed_dictation(std::uint64_t duration_ms, std::string prompt) {
    records::Entry entry;
    entry.timestamp_unix_ms = 1'765'000'000'000;
    entry.duration_ms = duration_ms;
    // The wait of 60 seconds differs from what the retry tests script, so an entry overwritten by
    // a failed retry would show.
    entry.error = "rate limited; retry after 60s";
    // The id comes from the stored copy, not from the local entry. It is also the key of the kept
    // audio below, which is how a retry finds both halves from one number.
    const records::Entry stored = history::history_add(*state_->history_store, entry);
    // Sixteen samples per millisecond at 16 kHz, so 2500 ms become 40'000 samples of one constant
    // value.
    const std::vector<std::int16_t> samples(duration_ms * 16, 300);
    const std::string wav = transcribe::encode_wav16k(samples).value();
    state::bounded_cache_insert(
        *state_, stored.id,
        state::RetryAudio{{wav.begin(), wav.end()}, std::move(prompt), duration_ms});
    return stored.id;
  }

  bool kept(std::uint64_t id) { return state_->retry_audio.lock()->count(id) == 1; }

  fs::path root_;
  platform::FakePlatform fake_;
  TaskPool pool_;
  AppHandle app_{fake_.platform(), pool_, program_package_info()};
  test::FakeAuthService service_{kApiKey};
  FakeBackend backend_{&service_};
  std::shared_ptr<auth::AuthState> tokens_;
  std::unique_ptr<auth::BackendClient> client_;
  std::shared_ptr<state::AppState> state_;
  Settings settings_;
};

// The uploads ask for a history entry, so the empty history at the end shows that a refusal leaves
// none behind, not even a failed one.
TEST_F(FileTranscription, FilesAreRefusedByTheirSizeAndReadErrorsBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::function<fs::path()> make;
    std::string error;
  };
  // The limit is 25 × 1'048'576 = 26'214'400 bytes. One byte more is refused, yet still reads as
  // 25.0 after rounding to one decimal; 30'000'000 bytes divided by 1'048'576 give 28.6.
  const Case cases[] = {
      {"empty file", [this] { return file("empty.wav", 0); }, "that file is empty"},
      {"one byte over the limit", [this] { return file("big.wav", 26'214'401); },
       std::string("file is 25.0") + kTooLargeTail},
      {"thirty million bytes", [this] { return file("long.m4a", 30'000'000); },
       std::string("file is 28.6") + kTooLargeTail},
      {"missing file", [this] { return root_ / "nowhere.mp3"; },
       "couldn't read file: No such file or directory"},
      {"folder",
       [this] {
         // The folder has an audio extension, so it is the failed read that refuses it and not its
         // name.
         fs::create_directories(root_ / "talks.mp3");
         return root_ / "talks.mp3";
       },
       "couldn't read file: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = upload(c.make(), true);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error_text(), c.error);
  }
  EXPECT_TRUE(backend_.requests().empty());
  EXPECT_TRUE(service_.requests().empty());  // no token was even asked for
  EXPECT_TRUE(entries().empty());
}

// Together with the case of 26'214'401 bytes above, this fixes the limit as inclusive.
TEST_F(FileTranscription, AFileOfExactlyTheLimitIsSentWhole) {
  backend_.set_transcript("a long talk");
  auto text = upload(file("limit.mp3", 26'214'400), false);
  ASSERT_TRUE(text.ok()) << text.error_text();
  EXPECT_EQ(*text, "a long talk");
  const auto uploads = backend_.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].file.size(), 26'214'400u);
  EXPECT_EQ(uploads[0].file_type, "audio/mpeg");
}

TEST_F(FileTranscription, TheFileGoesWithItsNameTypeVocabularyAndLanguageAndNoDuration) {
  struct Case {
    const char* name;
    const char* type;
  };
  // The type follows the last extension, whatever its case: M4A is matched like m4a, and
  // notes.wav.flac counts as FLAC, not WAV. A name without an extension gets the generic binary
  // type and is still sent.
  const Case cases[] = {
      {"Keynote.M4A", "audio/mp4"},
      {"recording", "application/octet-stream"},
      {"notes.wav.flac", "audio/flac"},
  };
  settings_.vocabulary = "Quorbel, Ana Lund";
  settings_.language = "sv";
  save();
  backend_.set_transcript("Hej");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = upload(file(c.name, 2048), false);
    ASSERT_TRUE(text.ok()) << text.error_text();
    EXPECT_EQ(*text, "Hej");
    // The fake backend keeps the uploads of the earlier cases, so the one just made is the last.
    const auto u = backend_.uploads().back();
    EXPECT_EQ(u.refusal, "");
    EXPECT_EQ(u.file_name, c.name);
    EXPECT_EQ(u.file_type, c.type);
    EXPECT_EQ(u.file.size(), 2048u);
    EXPECT_EQ(u.fields.at("prompt"), "Quorbel, Ana Lund");
    EXPECT_EQ(u.fields.at("language"), "sv");
    // An upload carries no duration header, unlike a retried dictation, which sends its known
    // length.
    EXPECT_EQ(u.duration_header, std::nullopt);
    ASSERT_TRUE(u.authorization.has_value());
    // Drops the seven characters of "Bearer " to leave the bare token.
    EXPECT_TRUE(service_.is_live_access_token(u.authorization->substr(7)));
  }
}

TEST_F(FileTranscription, TheHistoryGetsANonBlankTextOnlyWhenAsked) {
  struct Case {
    const char* name;
    std::string transcript;
    bool save;
    bool stored;
  };
  // The blank case asks to be saved and still stores nothing, while the upload itself succeeds and
  // returns the empty text.
  const Case cases[] = {
      {"asked", "one two three", true, true},
      {"not asked", "one two three", false, false},
      {"empty transcript", "", true, false},
  };
  settings_.save_to_history = false;  // the upload follows its own argument
  save();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend_.set_transcript(c.transcript);
    // Entries and events add up over the cases, so each case is measured as a difference from
    // these two values.
    const std::size_t before = entries().size();
    const int events_before = history_changed();

    auto text = upload(file("memo.ogg", 512), c.save);
    ASSERT_TRUE(text.ok()) << text.error_text();
    EXPECT_EQ(*text, c.transcript);
    EXPECT_EQ(entries().size(), before + (c.stored ? 1 : 0));
    EXPECT_EQ(history_changed(), events_before + (c.stored ? 1 : 0));
    if (c.stored) {
      const records::Entry e = entries().front();
      EXPECT_EQ(e.text, c.transcript);
      // The length of an uploaded file is stored as 0, while the words are counted from the text:
      // "one two three" gives 3.
      EXPECT_EQ(e.duration_ms, 0u);
      EXPECT_EQ(e.word_count, 3u);
      EXPECT_EQ(e.error, std::nullopt);
    }
  }
  EXPECT_TRUE(fake_.keyboard.batches().empty());  // an upload is never typed
}

TEST_F(FileTranscription, CleanUpOfAnUploadIsUsedWhenItWorksAndSkippedForBlankText) {
  struct Case {
    const char* name;
    std::string transcript;
    std::optional<Reply> polish;
    std::string text;
    std::size_t polish_requests;
    const char* warning;  // nullptr: none
  };
  // A failed clean-up does not fail the upload: the raw text is returned and a warning logged. The
  // transcript of three spaces comes back as an empty string, and no polish request is made for
  // it.
  const Case cases[] = {
      {"accepted", "so um we went there", FakeBackend::chat_reply("So we went there."),
       "So we went there.", 1, nullptr},
      {"fails", "so um we went there", status_reply(502, "down"), "so um we went there", 1,
       "WARN merlisk::ipc: upload cleanup failed; using raw transcript e=cleanup API 502 Bad "
       "Gateway: down"},
      {"blank transcript", "   ", std::nullopt, "", 0, nullptr},
  };
  settings_.ai_cleanup = true;
  save();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend_.set_transcript(c.transcript);
    if (c.polish) backend_.script_polish({*c.polish});
    const std::size_t before = backend_.polish_requests().size();
    // A new capture for each case keeps the warning of the failing one from being found in the
    // next.
    test::LogCapture logs;
    auto text = upload(file("talk.webm", 100), false);
    ASSERT_TRUE(text.ok()) << text.error_text();
    EXPECT_EQ(*text, c.text);
    EXPECT_EQ(backend_.polish_requests().size() - before, c.polish_requests);
    if (c.warning) {
      EXPECT_TRUE(logs.contains(c.warning));
    } else {
      EXPECT_FALSE(logs.contains("cleanup failed"));
    }
  }
}

TEST_F(FileTranscription, TokenAndTranscriptionFailuresComeBackAsTheirUserTexts) {
  struct Case {
    const char* name;
    bool signed_in;
    std::optional<Reply> answer;
    std::string error;
  };
  // The signed-out case has no scripted answer because it must stop before the backend is reached.
  // The number in the rate limit text is taken from the reply's retry-after header.
  const Case cases[] = {
      {"signed out", false, std::nullopt, "not signed in — open Settings to sign in"},
      {"rate limited", true, status_reply(429, "", {{"retry-after", "12"}}),
       "rate limited; retry after 12s"},
      {"server error", true, status_reply(500, "boom"),
       "transcription service error — please try again"},
      // The upload has no second attempt after a refresh.
      {"unauthorised", true, status_reply(401), "session expired — sign in again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.signed_in) {
      for (const auto& [target, entry] : fake_.credentials.entries())
        (void)fake_.credentials.remove(target);
    } else {
      // The first case removed the stored credentials, so the later ones have to sign in again.
      sign_in(service_, fake_.credentials);
    }
    if (c.answer) backend_.script_transcribe({*c.answer});
    const std::size_t before = backend_.uploads().size();
    auto text = upload(file("a.wav.mp3", 64), true);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error_text(), c.error);
    // Exactly one upload when signed in also shows that no failure is retried behind the caller's
    // back.
    EXPECT_EQ(backend_.uploads().size() - before, c.signed_in ? 1u : 0u);
  }
  EXPECT_TRUE(entries().empty());
}

// Three presses on the same entry: one that fails, one that succeeds, and one after the audio has
// been used up.
TEST_F(FileTranscription, ARetryKeepsTheAudioUntilItSucceedsThenUpdatesTheEntryOnce) {
  settings_.language = "de";
  save();
  const std::uint64_t id =
      failed_dictation(2500, "Quorbel\n\nOkay, so the screen says a few words.");

  // Rate limited: the audio stays for another press.
  backend_.script_transcribe({status_reply(429, "", {{"retry-after", "7"}})});
  auto first = transcribe::cmd_retry_transcription(deps(), id);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error_text(), "rate limited; retry after 7s");
  EXPECT_TRUE(kept(id));
  // Still the first error with its 60 seconds: a failed retry returns its own text to the caller
  // but leaves the stored entry alone and sends no history event.
  EXPECT_EQ(entries().front().error, "rate limited; retry after 60s");
  EXPECT_EQ(history_changed(), 0);

  backend_.set_transcript("Guten Morgen");
  auto second = transcribe::cmd_retry_transcription(deps(), id);
  ASSERT_TRUE(second.ok()) << second.error_text();
  EXPECT_EQ(*second, "Guten Morgen");
  EXPECT_FALSE(kept(id));
  ASSERT_EQ(entries().size(), 1u);
  const records::Entry e = entries().front();
  // The same id in a list of one entry shows that the retry rewrote the failed entry in place and
  // did not add a second.
  EXPECT_EQ(e.id, id);
  EXPECT_EQ(e.error, std::nullopt);
  EXPECT_EQ(e.text, "Guten Morgen");
  EXPECT_EQ(e.duration_ms, 2500u);
  EXPECT_EQ(history::history_totals(*state_->history_store).count, 1u);
  EXPECT_EQ(history_changed(), 1);

  // Both attempts sent the kept WAV as a dictation, with the kept prompt and length and
  // the language of the settings now.
  const auto uploads = backend_.uploads();
  ASSERT_EQ(uploads.size(), 2u);
  for (const auto& u : uploads) {
    EXPECT_EQ(u.refusal, "");
    EXPECT_EQ(u.file_name, "audio.wav");
    EXPECT_EQ(u.file_type, "audio/wav");
    EXPECT_EQ(u.wav_samples, 2500u * 16);
    EXPECT_EQ(u.fields.at("prompt"), "Quorbel\n\nOkay, so the screen says a few words.");
    EXPECT_EQ(u.fields.at("language"), "de");
    EXPECT_EQ(u.duration_header, "2500");
  }

  auto third = transcribe::cmd_retry_transcription(deps(), id);
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error_text(), "audio for this transcript is no longer available");
  // Still the two earlier uploads: without kept audio the third press ends before anything is
  // sent.
  EXPECT_EQ(backend_.uploads().size(), 2u);
}

TEST_F(FileTranscription, ARetryWithoutItsFailedEntryKeepsTheAudioAndChangesNothing) {
  const std::uint64_t id = failed_dictation(1000, "p");
  // The entry was already turned into a success by an overlapping retry.
  ASSERT_TRUE(history::history_replace_failed(*state_->history_store, id, 1000, "done before"));
  backend_.set_transcript("again");
  auto text = transcribe::cmd_retry_transcription(deps(), id);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error_text(), "could not find the failed transcript to update");
  // The audio was sent and transcribed again, but there was no failed entry left to take the text.
  // A retry lets go of the audio only once the entry is updated, so here it stays, and the earlier
  // text is not overwritten.
  EXPECT_TRUE(kept(id));
  EXPECT_EQ(entries().front().text, "done before");
  EXPECT_EQ(history_changed(), 0);

  auto unknown = transcribe::cmd_retry_transcription(deps(), id + 100);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error_text(), "audio for this transcript is no longer available");
  // The one upload belongs to the first retry; the unknown id has no audio and sends none.
  EXPECT_EQ(backend_.uploads().size(), 1u);
}

// As with an upload, a failed clean-up falls back to the raw text, which is both returned and
// stored. The log line says "retry" where the other command says "upload".
TEST_F(FileTranscription, ARetryCleansUpAndKeepsTheRawTextWhenTheCleanUpFails) {
  settings_.ai_cleanup = true;
  save();
  const std::uint64_t id = failed_dictation(1800, "p");
  backend_.set_transcript("so um it works");
  backend_.script_polish({status_reply(500, "model down")});
  test::LogCapture logs;
  auto text = transcribe::cmd_retry_transcription(deps(), id);
  ASSERT_TRUE(text.ok()) << text.error_text();
  EXPECT_EQ(*text, "so um it works");
  EXPECT_TRUE(
      logs.contains("WARN merlisk::ipc: retry cleanup failed; using raw transcript "
                    "e=cleanup API 500 Internal Server Error: model down"));
  EXPECT_EQ(entries().front().text, "so um it works");
}

TEST(UploadLimitText, GivesTheSizeInMebibytesWithOneDecimal) {
  struct Case {
    std::uint64_t size;
    const char* text;
  };
  // Each size is divided by 1'048'576 and rounded: 1'000'000'000 bytes are 953.67, shown as 953.7.
  const Case cases[] = {
      {30'000'000, "file is 28.6 MB — Groq's limit is 25 MB. Trim or compress it first."},
      {26'214'401, "file is 25.0 MB — Groq's limit is 25 MB. Trim or compress it first."},
      {1'000'000'000, "file is 953.7 MB — Groq's limit is 25 MB. Trim or compress it first."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(transcribe::upload_too_large_text(c.size), c.text);
  }
}

}  // namespace
}  // namespace quorbel::dictation_testing
