/*
 * Checks how meeting notes are made from a transcript, from the parsing of the model's reply up to
 * the command that renews the notes of a stored meeting. The parser is tested on plain strings,
 * while the requests go to a fake backend that records them and answers as scripted. The
 * regeneration tests build on the request tests' signed-in app and add a meeting on disk. Their
 * main concern is the time between loading that meeting and saving it again, when renames and
 * deletions made by others must not be undone.
 */
#include "notes/meeting_notes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "auth/session_store.h"
#include "fake_backend/test_backend_client.h"
#include "meeting/meeting_store.h"
#include "meeting_recorder/regenerate_notes.h"
#include "notes/notes_text.h"
#include "records/meeting_records.h"
#include "signed_in_app/signed_in_app.h"
#include "test_env/wait_until.h"

namespace quorbel::notes {
namespace {

using records::Meeting;
using records::MeetingNotes;
using test::FakeBackend;
using test::Reply;

Reply status_reply(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// The object is taken out of whatever text surrounds it. Only `title` and `tldr` are given in the
// first reply, and the fields left out come back empty. Values are kept as they are, so " T "
// isn't trimmed.
TEST(ParseNotesJson, FindsTheObjectInsideProseAndFences) {
  auto notes = parse_notes_json(
      "  Here are the notes:\n```json\n{\"title\":\"Plan\",\"tldr\":\"We plan.\"}\n```\nDone. ");
  ASSERT_TRUE(notes.ok()) << notes.error_text();
  EXPECT_EQ(*notes, (MeetingNotes{"Plan", "We plan.", "", {}, {}}));

  auto full = parse_notes_json(
      R"({"title":" T ","tldr":"","summary":"S","key_topics":[{"heading":"H","points":["p"]}],)"
      R"("action_items":["You: send it"]})");
  ASSERT_TRUE(full.ok()) << full.error_text();
  EXPECT_EQ(*full, (MeetingNotes{" T ", "", "S", {{"H", {"p"}}}, {"You: send it"}}));
}

TEST(ParseNotesJson, FailuresCarryTheReadersTextOrTheEmptyNotesText) {
  struct Case {
    const char* content;
    const char* starts_with;
  };
  // In the third case the only closing brace stands before the opening one, so there is no object
  // to cut out. The fourth shows that `tldr` is required, and the last that a title and a `tldr`
  // which are both blank count as no notes.
  const Case cases[] = {
      {"", "could not parse notes JSON: "},
      {"no object here", "could not parse notes JSON: "},
      {"} then {\"title\":\"x\"", "could not parse notes JSON: "},
      {"{\"title\":\"x\"}", "could not parse notes JSON: missing field `tldr`"},
      {"{\"title\":\"  \",\"tldr\":\"\"}", "notes JSON was empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    auto notes = parse_notes_json(c.content);
    ASSERT_FALSE(notes.ok());
    EXPECT_TRUE(notes.error_text().starts_with(c.starts_with)) << notes.error_text();
  }
  // One of the two with text in it is enough: a blank title passes when the `tldr` says something.
  EXPECT_TRUE(parse_notes_json(R"({"title":"  ","tldr":"t"})").ok());
}

class NotesRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(t.ok());
    t.sign_in();
  }
  test::SignedInApp t{"notes_"};
};

// The body is compared as a whole string, which fixes the alphabetical order of the keys as well
// as the values. The system prompt is put through the JSON writer first, so that its quotes and
// line breaks are escaped as in the request.
TEST_F(NotesRequest, SendsTheSortedBodyUnderTheBearerToken) {
  t.backend.set_route_reply("/v1/notes",
                            FakeBackend::chat_reply(R"({"title":"Plan","tldr":"We plan."})"));
  auto notes = meeting_notes_request(*t.client, "You: hello\n");
  ASSERT_TRUE(notes.ok()) << notes.error_text();
  EXPECT_EQ(notes->title, "Plan");

  const auto requests = t.backend.requests_to("/v1/notes");
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_TRUE(r.header("Authorization").value_or("").starts_with("Bearer "));
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  const std::string system = nlohmann::json(std::string(notes_system_prompt())).dump();
  EXPECT_EQ(r.body, R"({"max_tokens":1600,"messages":[{"content":)" + system +
                        R"(,"role":"system"},{"content":"You: hello\n","role":"user"}],)"
                        R"("model":"llama-3.3-70b-versatile",)"
                        R"("response_format":{"type":"json_object"},"temperature":0.2})");
}

TEST_F(NotesRequest, LongTranscriptsAreCutAndBlankOnesNeverSent) {
  t.backend.set_route_reply("/v1/notes", FakeBackend::chat_reply(R"({"title":"a","tldr":"b"})"));
  // One character over the limit of 100,000, the shortest transcript that has to be cut.
  const std::string transcript(100'001, 'x');
  ASSERT_TRUE(meeting_notes_request(*t.client, transcript).ok());
  const auto body = nlohmann::json::parse(t.backend.requests_to("/v1/notes").at(0).body);
  EXPECT_EQ(body["messages"][1]["content"], truncate_middle(transcript, 100'000, 30'000));

  auto blank = meeting_notes_request(*t.client, " \n\t");
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error_text(), "transcript is empty");
  // Still the one request from the long transcript: the blank one was turned down before anything
  // was sent.
  EXPECT_EQ(t.backend.requests_to("/v1/notes").size(), 1u);
}

TEST_F(NotesRequest, AnswerFailuresHaveTheirOwnTexts) {
  struct Case {
    Reply reply;
    std::string text;
  };
  // Each stage of reading the answer has its own text: a status that isn't a success, with or
  // without a known reason phrase, a body that isn't JSON, an answer without choices, and notes
  // without content. Only the beginnings are compared, since the JSON reader adds details of its
  // own.
  const Case cases[] = {
      {status_reply(429, "slow down"), "notes API 429 Too Many Requests: slow down"},
      {status_reply(599, ""), "notes API 599 <unknown status code>: "},
      {status_reply(200, "not json"), "error decoding response body"},
      {status_reply(200, R"({"choices":[]})"), "could not parse notes JSON: "},
      {FakeBackend::chat_reply(R"({"title":"","tldr":" "})"), "notes JSON was empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    t.backend.script_route("/v1/notes", {c.reply});
    auto notes = meeting_notes_request(*t.client, "You: hi\n");
    ASSERT_FALSE(notes.ok());
    EXPECT_TRUE(notes.error_text().starts_with(c.text)) << notes.error_text();
  }
  // Nothing is expected to listen on port 1, so the connection itself fails. The token is passed
  // in directly because this client has no session to take one from.
  const test::TestBackendClient nowhere("http://127.0.0.1:1");
  auto unreachable = notes_request_with_token(nowhere.client(), "token", "You: hi\n");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error_text(),
            "error sending request for url (http://127.0.0.1:1/v1/notes)");
}

// A base address without a scheme would reach the backend (the transport guesses http);
// it makes no URL, so nothing is sent and the failure reads as a failure to send.
TEST_F(NotesRequest, AnAddressThatMakesNoUrlSendsNothing) {
  t.backend.set_route_reply("/v1/notes", FakeBackend::chat_reply(R"({"title":"T","tldr":"t"})"));
  const std::string schemeless = t.backend.base_url().substr(std::string("http://").size());
  const test::TestBackendClient client(schemeless);
  auto notes = notes_request_with_token(client.client(), "token", "You: hi\n");
  ASSERT_FALSE(notes.ok());
  EXPECT_EQ(notes.error_text(), "error sending request for url (" + schemeless + "/v1/notes)");
  EXPECT_TRUE(t.backend.requests_to("/v1/notes").empty());
}

// Adds a stored meeting that has old notes and one named speaker, so that a test can tell what a
// regeneration replaced from what it left alone.
class RegenerateNotes : public NotesRequest {
 protected:
  void SetUp() override {
    NotesRequest::SetUp();
    meeting.id = "20261216-101500";
    meeting.started_at_ms = 1'765'000'000'000;
    meeting.duration_ms = 60'000;
    meeting.segments = {{0, "you", "Let's plan"}, {20'000, "s1", "Agreed"}};
    meeting.speaker_names = {{"s1", "Ana"}};
    meeting.notes = MeetingNotes{"Old", "old tldr", "", {}, {}};
    ASSERT_TRUE(meeting::meeting_save(t.meetings(), meeting).ok());
  }
  Meeting stored() { return *meeting::meeting_load(t.meetings(), meeting.id); }
  // Regenerates the notes while the backend holds its answer until `meanwhile` has run.
  Result<Meeting> regenerate_while_the_answer_is_held(const std::function<void()>& meanwhile) {
    Reply held = FakeBackend::chat_reply(R"({"title":"New","tldr":"t"})");
    std::promise<void> answer;
    // The future is shared because the reply is copied when it is handed to the backend, and a
    // plain future can't be copied.
    held.held_until = answer.get_future().share();
    t.backend.set_route_reply("/v1/notes", held);
    Result<Meeting> result = error("not run");
    std::thread command([&] {
      result = meeting::cmd_regenerate_notes(t.state->settings_path, *t.client, meeting.id);
    });
    const bool asked = test::wait_until([&] { return !t.backend.requests_to("/v1/notes").empty(); },
                                        "the notes request");
    // An ASSERT would return here with the thread still joinable, which ends the program. Whatever
    // happened, the answer is released and the thread joined, and only after that is `result`
    // read, so the two threads don't touch it at once.
    EXPECT_TRUE(asked);
    if (asked) meanwhile();
    answer.set_value();
    command.join();
    return result;
  }
  Meeting meeting;
};

TEST_F(RegenerateNotes, NewNotesReplaceTheOldAndClearTheError) {
  meeting.notes_error = "earlier failure";
  ASSERT_TRUE(meeting::meeting_save(t.meetings(), meeting).ok());
  t.backend.set_route_reply("/v1/notes", FakeBackend::chat_reply(R"({"title":"New","tldr":"t"})"));
  auto result = meeting::cmd_regenerate_notes(t.state->settings_path, *t.client, meeting.id);
  ASSERT_TRUE(result.ok()) << result.error_text();
  Meeting want = meeting;
  want.notes = MeetingNotes{"New", "t", "", {}, {}};
  want.notes_error.reset();
  EXPECT_EQ(*result, want);
  EXPECT_EQ(stored(), want);
  const auto body = nlohmann::json::parse(t.backend.requests_to("/v1/notes").at(0).body);
  // The notes are made from the names people gave: "s1" is sent as "Ana", and "you", which has no
  // name of its own, as "You".
  EXPECT_EQ(body["messages"][1]["content"], "You: Let's plan\nAna: Agreed\n");
}

// A failed attempt costs nothing but the error text: the old notes stay in the file, and
// `notes_error` is the only field that changes.
TEST_F(RegenerateNotes, FailureKeepsTheOldNotesAndStoresTheError) {
  t.backend.script_route("/v1/notes", {status_reply(502, "down")});
  auto result = meeting::cmd_regenerate_notes(t.state->settings_path, *t.client, meeting.id);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_text(), "notes API 502 Bad Gateway: down");
  Meeting want = meeting;
  want.notes_error = "notes API 502 Bad Gateway: down";
  EXPECT_EQ(stored(), want);
}

// A meeting without segments gives a blank transcript, which fails before any request is made. The
// error is stored all the same, as it is for a refused request.
TEST_F(RegenerateNotes, EmptyTranscriptIsStoredAsTheError) {
  meeting.segments.clear();
  meeting.notes.reset();
  ASSERT_TRUE(meeting::meeting_save(t.meetings(), meeting).ok());
  auto result = meeting::cmd_regenerate_notes(t.state->settings_path, *t.client, meeting.id);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_text(), "transcript is empty");
  EXPECT_EQ(stored().notes_error, "transcript is empty");
  EXPECT_TRUE(t.backend.requests_to("/v1/notes").empty());
}

// These two failures are returned but not written to the meeting, unlike an error from the
// request. The user is still signed out at the second call, yet the answer is about the id, so the
// id is checked before the session.
TEST_F(RegenerateNotes, SignedOutOrInvalidIdLeavesTheFileUntouched) {
  ASSERT_TRUE(auth::cmd_logout(t.client->tokens()).ok());
  auto signed_out = meeting::cmd_regenerate_notes(t.state->settings_path, *t.client, meeting.id);
  ASSERT_FALSE(signed_out.ok());
  EXPECT_EQ(signed_out.error_text(), "not signed in \u2014 open Settings to sign in");
  EXPECT_EQ(stored(), meeting);
  auto invalid = meeting::cmd_regenerate_notes(t.state->settings_path, *t.client, "../settings");
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error_text(), "invalid meeting id");
  EXPECT_TRUE(t.backend.requests_to("/v1/notes").empty());
}

// The command loaded the meeting before the rename was made. To keep "Me" it has to put the new
// notes into the file as it stands when the answer arrives, not into the copy it loaded.
TEST_F(RegenerateNotes, ARenameMadeWhileTheRequestRunsIsKept) {
  const Result<Meeting> result = regenerate_while_the_answer_is_held([&] {
    EXPECT_TRUE(
        meeting::cmd_meeting_rename_speaker(t.state->settings_path, meeting.id, "you", "Me").ok());
  });
  ASSERT_TRUE(result.ok()) << result.error_text();
  EXPECT_EQ(stored().speaker_names,
            (std::map<std::string, std::string>{{"s1", "Ana"}, {"you", "Me"}}));
  EXPECT_EQ(stored().notes->title, "New");
}

// Saving the loaded copy would bring the deleted file back. The meeting is read again after the
// answer, and the missing file ends the command with the system's own error.
TEST_F(RegenerateNotes, AMeetingDeletedWhileTheRequestRunsStaysDeleted) {
  const Result<Meeting> result = regenerate_while_the_answer_is_held(
      [&] { EXPECT_TRUE(meeting::cmd_delete_meeting(t.state->settings_path, meeting.id).ok()); });
  ASSERT_FALSE(result.ok()) << "notes were stored for a deleted meeting";
  EXPECT_EQ(result.error_text(), "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(meeting::meeting_file(t.meetings(), meeting.id)));
}

// Two threads regenerate without pause while four others rename, so that loads and saves cross as
// often as possible. The regenerating threads run until the last renamer is done.
TEST_F(RegenerateNotes, RenamesDuringRegenerationsAreAllKept) {
  t.backend.set_route_reply("/v1/notes", FakeBackend::chat_reply(R"({"title":"New","tldr":"t"})"));
  constexpr int kRenamers = 4;
  constexpr int kRenames = 15;
  std::atomic<int> renamers_left{kRenamers};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (renamers_left.load() > 0) {
        if (!meeting::cmd_regenerate_notes(t.state->settings_path, *t.client, meeting.id).ok()) {
          ++failures;
        }
      }
    });
  }
  for (int r = 0; r < kRenamers; ++r) {
    threads.emplace_back([&, r] {
      for (int i = 0; i < kRenames; ++i) {
        // Every rename gets a key of its own: r = 1 and i = 0 give "x15", the last is "x59". No
        // rename can hide the loss of another, so the end must show 4 × 15 = 60 names and "Ana",
        // 61 in all.
        const std::string speaker = "x" + std::to_string(r * kRenames + i);
        if (!meeting::cmd_meeting_rename_speaker(t.state->settings_path, meeting.id, speaker, "N")
                 .ok())
          ++failures;
      }
      --renamers_left;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(stored().speaker_names.size(), std::size_t{kRenamers * kRenames + 1})
      << "a rename between a regeneration's load and save was lost";
}

TEST_F(RegenerateNotes, ACopiedFileIsRefusedAndNothingIsSaved) {
  Meeting copy = meeting;
  copy.notes.reset();
  // The file is called "dup" but carries the original's id, so a save that goes by the id inside
  // would land on the original. The copy has no notes, which makes such a mix-up visible in either
  // file.
  std::ofstream(t.meetings() / "dup.json") << records::meeting_file_text(copy);
  auto result = meeting::cmd_regenerate_notes(t.state->settings_path, *t.client, "dup");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error_text(), meeting::kMeetingIdMismatch);
  EXPECT_EQ(stored(), meeting);
  EXPECT_EQ(*meeting::meeting_load(t.meetings(), "dup"), copy);
  EXPECT_TRUE(t.backend.requests_to("/v1/notes").empty());
}

}  // namespace
}  // namespace quorbel::notes
